#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "logger/config.h"
#include "logger/log.h"
#include "logger/process_identity.h"

// The process-wide registry of named loggers. "Discard-Logger" is registered
// before main runs; entries are never removed, and loggers live until exit.
namespace logger {

// What Create and Update give back: always a logger, and the error when the
// name was registered already (the logger is then the registered one, unchanged).
struct CreateResult {
  std::shared_ptr<Log> logger;
  std::optional<base::Error> error;

  bool ok() const { return !error.has_value(); }
};

// Reads the machine's host name, or returns the fallback; tests replace it.
inline std::function<std::string(std::string_view fallback)> lookupHostname = util::Hostname;

// Creates a logger from `config` and registers it under its name.
CreateResult Create(Config config);

// Reconfigures the logger registered under the config's name (its host name
// stays), or creates it when there is none.
CreateResult Update(Config config);

// Returns the logger registered under `name`; an empty name means the process
// name, whose logger is created with default settings when missing. Any other
// unknown name is a programming error: its text goes to standard error and the
// Discard-Logger is returned, so the process goes on.
std::shared_ptr<Log> GetViaName(std::string_view name);

// Returns the process logger: GetViaName of the process name.
std::shared_ptr<Log> Get();

}  // namespace logger
