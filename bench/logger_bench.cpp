/*
 * Measures what one log record costs through the plug-in's logger in four set-ups: text written to
 * a file, text formatted but dropped by a discarding writer, a record below the level threshold,
 * and JSON written to a file. Each benchmark makes its own scratch directory and a uniquely named
 * logger inside it, and the directory is deleted when the benchmark returns.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "logger/logger.h"
#include "logger/writer.h"

namespace {

// A directory of its own for one benchmark's log file, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "provkit-bench-XXXXXX").string();
    // mkdtemp writes the random suffix into pattern in place; path_ is set only when it succeeds.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A logger with the plug-in's settings, writing to a file large enough never to
// rotate here. Each run registers a new name, since registered loggers stay.
std::shared_ptr<logger::Log> fileLogger(const ScratchDir& dir, const std::string& prefix, std::string format,
                                        logger::LogLevel level = logger::LogLevel::INFO) {
  // Counts calls across all benchmarks, so each logger name differs, e.g. the first call yields
  // "text-file-1".
  static int runs = 0;
  logger::Config c;
  c.Name = prefix + "-" + std::to_string(++runs);
  c.FileName = dir.File(c.Name + ".log");
  c.MaxSize = 4096;
  c.ServiceName = "PROVKIT-PLUGIN";
  c.LogLevel = level;
  c.LogFormat = std::move(format);
  return logger::Create(c).logger;
}

void BM_TextRecordToFile(benchmark::State& state) {
  ScratchDir dir;
  auto log = fileLogger(dir, "text-file", "");
  int i = 0;
  for (auto _ : state) log->Info("provkit-plugin", "Starting %s request %d", "PROVKIT-PLUGIN", ++i);
}
BENCHMARK(BM_TextRecordToFile);

void BM_TextRecordFormattingOnly(benchmark::State& state) {
  ScratchDir dir;
  auto log = fileLogger(dir, "text-discard", "");
  // Swapping the writer after creation keeps the formatting work but sends nothing to the file.
  log->SetWriter(std::make_shared<logger::DiscardWriter>());
  int i = 0;
  for (auto _ : state) log->Info("provkit-plugin", "Starting %s request %d", "PROVKIT-PLUGIN", ++i);
}
BENCHMARK(BM_TextRecordFormattingOnly);

void BM_RecordBelowThreshold(benchmark::State& state) {
  ScratchDir dir;
  // Debug falls below the WARN threshold, so this times a record that is not written.
  auto log = fileLogger(dir, "below", "", logger::LogLevel::WARN);
  int i = 0;
  for (auto _ : state) log->Debug("provkit-plugin", "Starting %s request %d", "PROVKIT-PLUGIN", ++i);
}
BENCHMARK(BM_RecordBelowThreshold);

void BM_JsonRecordToFile(benchmark::State& state) {
  ScratchDir dir;
  auto log = fileLogger(dir, "json-file", "JSON");
  int i = 0;
  for (auto _ : state) log->Info("provkit-plugin", "Starting %s request %d", "PROVKIT-PLUGIN", ++i);
}
BENCHMARK(BM_JsonRecordToFile);

}  // namespace
