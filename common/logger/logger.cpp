/*
 * Keeps the process-wide table of loggers by name behind one mutex. Create and Update register new
 * entries or reconfigure existing ones. GetViaName looks entries up, creating the process logger
 * on first demand and otherwise falling back to the Discard-Logger. Every public path takes the
 * lock before touching the map, and createLocked expects it to be held.
 */
#include "logger/logger.h"

#include <unistd.h>

#include <map>
#include <mutex>

#include "format/format.h"
#include "logger/logger_impl.h"
#include "logger/writer.h"

namespace logger {
namespace {

constexpr std::string_view kDiscardLogger = "Discard-Logger";

struct Registry {
  std::mutex mutex;
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, std::shared_ptr<loggerImpl>, std::less<>> loggers;
};

// The registry, with the Discard-Logger in it from the start. It is never
// destroyed, so code running during exit can still log.
Registry& registry() {
  // Initialisation of a function-local static runs once, even when the first calls are concurrent.
  static Registry* const instance = [] {
    auto* r = new Registry;
    Config discard;
    discard.Name = kDiscardLogger;
    discard.Destination = Destination::DISCARD;
    discard.setLogFormat();
    auto logger = std::make_shared<loggerImpl>(discard);
    r->loggers.emplace(discard.Name, std::move(logger));
    return r;
  }();
  return *instance;
}

// Registers the Discard-Logger when the module is loaded, before main.
[[maybe_unused]] const bool registeredAtLoad = (registry(), true);

// Create, for a caller that holds the registry's lock.
CreateResult createLocked(Registry& r, Config config) {
  // Applied before the name is read, since the constructor expects a config whose name and format
  // are already settled.
  config.setLogFormat();
  const std::string name = config.name();
  if (const auto found = r.loggers.find(name); found != r.loggers.end()) {
    // On a duplicate the registered logger comes back unchanged with the error, and the passed
    // config is dropped.
    return {found->second,
            format::Errorf("LoggerAlreadyInitialized for name :: %s and File :: %s", name, config.fileName())};
  }
  auto created = std::make_shared<loggerImpl>(std::move(config));
  r.loggers.emplace(name, created);
  return {created, std::nullopt};
}

}  // namespace

CreateResult Create(Config config) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return createLocked(r, std::move(config));
}

CreateResult Update(Config config) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.loggers.find(config.name());
  if (found == r.loggers.end()) return createLocked(r, std::move(config));
  // Reconfigured in place, so every holder of this logger's pointer sees the new settings.
  found->second->Reconfigure(std::move(config));
  return {found->second, std::nullopt};
}

std::shared_ptr<Log> GetViaName(std::string_view name) {
  if (name.empty()) name = util::ProcessName();
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (const auto found = r.loggers.find(name); found != r.loggers.end()) return found->second;
  // Only the process name gets a logger made on demand, from a default Config.
  if (name == util::ProcessName()) return createLocked(r, Config{}).logger;
  (void)WriteAll(STDERR_FILENO, format::Sprintf("logger with Name: %s does not exist\n", name));
  // The Discard-Logger is registered when the registry is built, so this find finds it.
  return r.loggers.find(kDiscardLogger)->second;
}

std::shared_ptr<Log> Get() { return GetViaName(""); }

}  // namespace logger
