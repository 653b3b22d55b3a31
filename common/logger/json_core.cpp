/*
 * Decides whether a record of a level is written, then writes it as one JSON line with its caller.
 * Check compares the level with the threshold and, when sampling is on, counts records per level
 * in a one-second window. Write prepends "Caller" to the fields, which arrive as already-written
 * members without braces, and sends the line to the sink. A failed write is reported to stderr and
 * the record is dropped.
 */
#include "logger/json_core.h"

#include <unistd.h>

#include "logger/json_writer.h"

namespace logger {
namespace {

constexpr long kFirst = 100;       // records of a level written per second before sampling starts
constexpr long kThereafter = 100;  // then every this many-th record is written

}  // namespace

CoreLevel CoreLevelOf(const LogLevel& level) {
  if (level == LogLevel::TRACE || level == LogLevel::DEBUG) return CoreLevel::Debug;
  if (level == LogLevel::WARN) return CoreLevel::Warn;
  if (level == LogLevel::ERROR) return CoreLevel::Error;
  if (level == LogLevel::FATAL) return CoreLevel::AboveError;
  // Every level not matched above, INFO among them, maps to Info.
  return CoreLevel::Info;
}

bool AppendCaller(std::string& out, const std::source_location& where) {
  const std::string_view path = where.file_name() == nullptr ? "" : where.file_name();
  if (path.empty() || where.line() == 0) return false;
  std::string_view tail = path;
  if (const auto last = path.rfind('/'); last != std::string_view::npos && last > 0) {
    if (const auto before = path.rfind('/', last - 1); before != std::string_view::npos) {
      tail = path.substr(before + 1);
    }
  }
  out.append(tail).append(":").append(std::to_string(where.line()));
  return true;
}

bool JsonCore::Check(CoreLevel level) {
  if (static_cast<int>(level) < static_cast<int>(threshold_)) return false;
  return sampling_ == Sampling::Off || sampled(level);
}

bool JsonCore::sampled(CoreLevel level) {
  // The time is read before taking the lock, so the lock covers only the window update.
  const Clock::time_point t = now();
  std::lock_guard lock(mutex_);
  Window& window = windows_[static_cast<std::size_t>(static_cast<int>(level) + 1)];
  // A window starts at the first record after the last one ended, not on whole-second boundaries.
  if (t >= window.resets_at) {
    window.resets_at = t + std::chrono::seconds(1);
    window.count = 0;
  }
  const long n = ++window.count;
  // In each window records 1 to 100 pass, then only the 200th, 300th and so on.
  return n <= kFirst || (n - kFirst) % kThereafter == 0;
}

void JsonCore::Write(const std::source_location& where, std::string_view fields) {
  std::string record = "{";
  std::string caller;
  if (AppendCaller(caller, where)) {
    JsonWriter out(record, JsonWriter::Form::LogObject);
    out.Key("Caller");
    out.String(caller);
    // The comma is added only when fields follow, so a record without fields is {"Caller":"..."}.
    if (!fields.empty()) record += ',';
  }
  record.append(fields).append("}\n");
  // The write result to stderr is ignored, and the failed record is not retried.
  if (auto status = sink_->Write(record); !status) {
    std::string report;
    AppendRFC3339(report, now());
    report.append(" write error: ").append(status.error().Message()).append("\n");
    (void)WriteAll(STDERR_FILENO, report);
  }
}

}  // namespace logger
