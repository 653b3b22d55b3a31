#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// Resolves the configuration and log file paths from the process arguments.
class ServiceInit {
 public:
  // Takes the defaults, then the non-empty arguments at the two indexes, and
  // the program's directory from argument 0 when that is not empty.
  void SetupOsArgs(std::string_view defaultConfigPath, std::string_view defaultLogPath,
                   const std::vector<std::string>& args, int configIndex, int logIndex);

  // Returns the configuration file path: the argument, or the bare default name.
  const std::string& GetConfigPath() const { return configFilePath; }
  // Returns the log file path: the argument, or the default name.
  const std::string& GetLogFilePath() const { return logFilePath; }
  // Returns the directory part of argument 0; empty when argument 0 was.
  const std::string& GetExecutablePath() const { return executablePath; }

 private:
  std::string configFilePath;
  int configIndex = 0;
  std::string logFilePath;
  int logIndex = 0;
  std::string executablePath;
};

// Returns the process's one path resolver, created on first use.
ServiceInit& GetServiceInit();

// Returns the directory part of a path, cleaned: "." when it has no "/".
std::string DirectoryOf(std::string_view path);

}  // namespace app
