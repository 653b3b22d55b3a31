/*
 * Runs the process. Main guards start, which resolves the log path, starts a file logger, loads
 * the metadata and hands the arguments to RunCommandLine with two actions. Run, the main action,
 * reads the configuration into the shared process records, reconfigures the logger from it, stops
 * while an installer process is running, and then lets the handler answer the request. Printing
 * the version writes the JSON record and closes standard output.
 */
#include "app/startup.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>

#include "app/app.h"
#include "app/metadata.h"
#include "app/service_init.h"
#include "config/records.h"
#include "format/format.h"
#include "fs/path_error.h"
#include "handler/handler.h"
#include "logger/logger.h"
#include "logger/process_identity.h"
#include "utils/process_check.h"

namespace app {
namespace {

constexpr std::string_view kServiceName = handler::kServiceName;
constexpr const char* kDefaultConfigFile = "provkit_agent_plugin_cfg.json";
constexpr const char* kDefaultLogFile = "provkit_agent_plugin.log";

// Returns the directory part of the program path, made absolute and cleaned.
base::Result<std::string> absoluteDirectory(std::string_view program) {
  const std::string dir = DirectoryOf(program);
  // A relative directory, "." included, is joined to the working directory and cleaned again.
  if (dir.front() == '/') return dir;
  // getcwd with a null buffer allocates the string, and the unique_ptr frees it on every return.
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (cwd == nullptr) return fsutil::PathError("getwd", ".", errno);
  return logger::util::CleanPath(std::string(cwd.get()) + "/" + dir);
}

// The logger settings of start-up, before the configuration is known.
logger::Config startupLogConfig(const std::string& logFilePath) {
  logger::Config config;
  config.FileName = logFilePath;
  // Start-up logs use a size limit of 10 in the logger's unit, one backup and INFO level, until
  // Run replaces them with the configured values.
  config.MaxSize = 10;
  config.MaxAge = 0;
  config.MaxBackups = 1;
  config.LogLevel = logger::LogLevel::INFO;
  config.ServiceName = kServiceName;
  config.Destination = logger::Destination::FILE;
  return config;
}

// The logger settings the configuration asks for.
logger::Config configuredLogConfig(const config::PluginConfig& cfg, const std::string& logFilePath) {
  logger::Config config;
  config.LogLevel = cfg.LogLevel;
  config.FileName = logFilePath;
  // A size beyond the logger's range is as good as no limit; it must not wrap to a negative "default".
  config.MaxSize = static_cast<int>(std::clamp<std::int64_t>(cfg.MaxLogFileSizeInMB, std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max()));
  config.MaxBackups = cfg.OldLogFileToKeep;
  config.MaxAge = 0;
  config.ServiceName = kServiceName;
  config.Destination = logger::Destination::FILE;
  return config;
}

// Writes the Version record to standard output and closes it.
Outcome printVersion(protocol::Writer& out) {
  auto written = WriteVersion(out);
  // Standard output is closed even when the write failed. The failure comes back as the error with
  // status 0, and start logs it.
  close(STDOUT_FILENO);
  if (!written) return {0, written.error()};
  return {};
}

// The process from start to exit, without the guard against escaping exceptions.
int start(const std::vector<std::string>& args, protocol::Writer& out) {
  auto logFilePath = ResolveLogFilePath(args);
  if (!logFilePath) {
    logger::Get()->Fatal(kStartupTxid, "", "ProvkitFilePathError: Retrieval of absolute file path failed for %s; Error: %v",
                         args.empty() ? std::string() : args.front(), logFilePath.error());
    // A failed path ends the process with status 1 before any file logger is created.
    return 1;
  }
  if (auto created = logger::Create(startupLogConfig(*logFilePath)); !created.ok()) {
    (void)out.Write(format::Sprintf("error while initializing a logger: %s", *created.error));
    return 1;
  }

  auto metadata = GetMetadata(out);
  // If the metadata failed, the command line still runs, with an empty Metadata.
  const Metadata shown = metadata ? *metadata : Metadata{};
  const Outcome outcome = RunCommandLine(args, shown, out,
                                         {[&] { return Run(args, *logFilePath, out); }, [&] { return printVersion(out); }});
  if (outcome.Error) logger::Get()->Error(kStartupTxid, "Request-Error", "Unable to process Request %+v", *outcome.Error);
  return outcome.ExitStatus;
}

}  // namespace

base::Result<std::string> ResolveLogFilePath(const std::vector<std::string>& args) {
  auto dir = absoluteDirectory(args.empty() ? std::string_view() : std::string_view(args.front()));
  if (!dir) return dir.error();
  // Argument 2 is returned as given, even when empty, but only after the directory lookup has
  // succeeded.
  if (args.size() >= 3) return args[2];
  return logger::util::CleanPath(*dir + "/" + kDefaultLogFile);
}

Outcome Run(const std::vector<std::string>& args, const std::string& logFilePath, protocol::Writer& out) {
  ServiceInit& init = GetServiceInit();
  // The configuration default is a bare name, not joined to the program's directory.
  init.SetupOsArgs(kDefaultConfigFile, kDefaultLogFile, args, 1, 2);

  config::ProcessRecords& records = config::Records();
  // The file is read only when the shared records hold no configuration yet. The logger step below
  // then dereferences that record.
  if (records.pluginConfig == nullptr) {
    if (auto read = config::ReadConfigFromJSON(init.GetConfigPath()); !read) {
      (void)out.Write(format::Sprintf("error while reading config: %s", read.error()));
      return {1, std::nullopt};
    }
  }
  if (auto updated = logger::Update(configuredLogConfig(*records.pluginConfig, logFilePath)); !updated.ok()) {
    (void)out.Write(format::Sprintf("error while initializing a logger: %s", *updated.error));
    return {1, std::nullopt};
  }

  const auto log = logger::Get();
  if (utils::IsProcessRunningByName({"WKSASetup", "SRVASetup", "irsetup"})) {
    log->Error(kStartupTxid, "Installation-In-Progress", "Lumarc installation Process in progress");
    return {1, std::nullopt};
  }
  log->Info(kStartupTxid, "Starting %s", kServiceName);

  // A failed response is only logged, and the run still ends with status 0.
  if (auto sent = handler::GetHandler()->StartProcess(); !sent) {
    log->Error(kStartupTxid, "Response-Failure", "Error while sending response %s:", sent.error());
  }
  return {};
}

int Main(int argc, char** argv) {
  // A reader that went away must show up as a write error, not end the process.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  protocol::FdWriter out(STDOUT_FILENO);
  try {
    // An exception escaping start is logged, and the process then exits with status 0.
    return start(args, out);
  } catch (const std::exception& e) {
    logger::Get()->Error(kStartupTxid, "Request-Error", "Unable to process Request %s", e.what());
  } catch (...) {
    logger::Get()->Error(kStartupTxid, "Request-Error", "Unable to process Request: unknown failure");
  }
  return 0;
}

}  // namespace app
