/*
 * Implements Config's defaulting accessors and its JSON conversion. The accessors fill an empty
 * text or a number ≤ 0 with the default and store it back, so a later read of the public field
 * sees the default too. forEachMember pairs each member with its JSON key in one place, so to_json
 * and from_json always use the same key set and order.
 */
#include "logger/config.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "logger/process_identity.h"

namespace logger {
namespace {

// Zero and negative numbers alike are replaced; the stored value is returned.
int defaulted(int& field, int fallback) {
  if (field <= 0) field = fallback;
  return field;
}

const std::string& defaulted(std::string& field, std::string_view fallback) {
  if (field.empty()) field = fallback;
  return field;
}

// Calls `visit(key, field)` for every member, in the record's order.
template <class C, class V>
void forEachMember(C& c, V&& visit) {
  visit("name", c.Name);
  visit("filename", c.FileName);
  visit("maxsize", c.MaxSize);
  visit("maxage", c.MaxAge);
  visit("maxbackups", c.MaxBackups);
  visit("servicename", c.ServiceName);
  visit("serviceversion", c.ServiceVersion);
  visit("serviceowner", c.ServiceOwner);
  visit("commitid", c.CommitSHA);
  visit("buildnumber", c.BuildNumber);
  visit("buildversion", c.BuildVersion);
  visit("environment", c.CurrentEnvironment);
  visit("filler", c.Filler);
  visit("logLevel", c.LogLevel);
  visit("destination", c.Destination);
  visit("format", c.LogFormat);
  visit("RelativeCallDepth", c.RelativeCallDepth);
}

}  // namespace

const std::string& Config::name() { return defaulted(Name, util::ProcessName()); }

// Once FileName is stored it is never recomputed, even if Name changes later.
const std::string& Config::fileName() {
  if (FileName.empty()) {
    std::string base = util::ProcessName();
    // name() also stores the process name into an empty Name. Process "agent" with Name "my
    // service" gives "agent-myservice.log"; the base is the process name, not Name.
    if (name() != util::ProcessName()) {
      std::string bare = Name;
      std::erase(bare, ' ');
      base.append("-").append(bare);
    }
    FileName = util::CleanPath(util::InvocationPath() + "/" + base + ".log");
  }
  return FileName;
}

int Config::maxSize() { return defaulted(MaxSize, 20); }
int Config::maxAge() { return defaulted(MaxAge, 30); }
int Config::maxBackups() { return defaulted(MaxBackups, 5); }
const std::string& Config::serviceName() { return defaulted(ServiceName, util::ProcessName()); }
const std::string& Config::filler() { return defaulted(Filler, "-"); }

logger::Destination Config::destination() {
  // The unknown value is overwritten in the record, not only replaced in the return value.
  if (!Destination.IsKnown()) Destination = Destination::FILE;
  return Destination;
}

void Config::setLogFormat() { defaulted(LogFormat, "Text"); }

// Unlike the other accessors this one is const and leaves an unset LogLevel unset.
logger::LogLevel Config::logLevel() const { return LogLevel.IsSet() ? LogLevel : LogLevel::INFO; }

int Config::calldepth() const { return RelativeCallDepth > 0 ? RelativeCallDepth : 0; }

void to_json(nlohmann::json& j, const Config& config) {
  j = nlohmann::json::object();
  // Every member is written, empty or not, so the output always has all seventeen keys.
  forEachMember(config, [&](const char* key, const auto& field) { j[key] = field; });
}

void from_json(const nlohmann::json& j, Config& config) {
  forEachMember(config, [&](const char* key, auto& field) {
    // A present key with a JSON type that does not fit an int or string field makes get_to throw.
    if (const auto it = j.find(key); it != j.end()) it->get_to(field);
  });
}

}  // namespace logger
