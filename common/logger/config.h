#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "logger/level.h"

namespace logger {

// The settings of one logger. Empty texts and numbers ≤ 0 mean "default"; the
// lower-case accessors apply a default by storing it into the record first.
struct Config {
  std::string Name;
  std::string FileName;
  int MaxSize = 0;     // megabytes
  int MaxAge = 0;      // days
  int MaxBackups = 0;  // rotated files kept
  std::string ServiceName;
  std::string ServiceVersion;
  std::string ServiceOwner;
  std::string CommitSHA;
  std::string BuildNumber;
  std::string BuildVersion;
  std::string CurrentEnvironment;
  std::string Filler;  // host name used when the machine's cannot be read
  logger::LogLevel LogLevel;
  logger::Destination Destination;
  std::string LogFormat;  // exactly "JSON" selects the JSON layout
  int RelativeCallDepth = 0;

  // Returns Name, defaulting to the process name.
  const std::string& name();
  // Returns FileName, defaulting to the process name (with "-" and Name without
  // spaces when Name differs from it) plus ".log", in the program's directory.
  const std::string& fileName();
  // Returns MaxSize, defaulting to 20.
  int maxSize();
  // Returns MaxAge, defaulting to 30.
  int maxAge();
  // Returns MaxBackups, defaulting to 5.
  int maxBackups();
  // Returns ServiceName, defaulting to the process name.
  const std::string& serviceName();
  // Returns Filler, defaulting to "-".
  const std::string& filler();
  // Returns Destination, replacing any order outside 1 to 4 with FILE.
  logger::Destination destination();
  // Stores "Text" into an empty LogFormat.
  void setLogFormat();
  // Returns LogLevel, or INFO when unset (without storing it).
  logger::LogLevel logLevel() const;
  // Returns RelativeCallDepth when it is greater than 0, else 0.
  int calldepth() const;
  // Returns a copy of the whole record.
  Config Clone() const { return *this; }
};

// JSON form of a Config under the keys "name", "filename", "maxsize", "maxage",
// "maxbackups", "servicename", "serviceversion", "serviceowner", "commitid",
// "buildnumber", "buildversion", "environment", "filler", "logLevel",
// "destination", "format" and "RelativeCallDepth". Reading leaves absent keys as they are.
void to_json(nlohmann::json& j, const Config& config);
void from_json(const nlohmann::json& j, Config& config);

}  // namespace logger
