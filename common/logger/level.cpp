/*
 * Maps severities and JSON text to the level and destination constants, and gives both types their
 * nlohmann JSON conversions. Reading matches text against the quoted names, so unknown input falls
 * back to a default rather than failing.
 */
#include "logger/level.h"

#include <cctype>
#include <string>

#include <nlohmann/json.hpp>

namespace logger {
namespace {

// Trims surrounding white space and upper-cases, as JSON input of levels and destinations is compared.
std::string normalise(std::string_view raw) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!raw.empty() && space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && space(raw.back())) raw.remove_suffix(1);
  std::string out(raw);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

LogLevel LogLevel::Of(Severity severity) {
  switch (severity) {
    case Severity::Off: return OFF;
    case Severity::Fatal: return FATAL;
    case Severity::Error: return ERROR;
    case Severity::Warn: return WARN;
    case Severity::Info: return INFO;
    case Severity::Debug: return DEBUG;
    case Severity::Trace: return TRACE;
  }
  // Reached only for a Severity value outside the enumerators, such as one cast from an integer.
  return INFO;
}

LogLevel LogLevel::FromJSONText(std::string_view raw) {
  const std::string text = normalise(raw);
  for (const LogLevel& level : {OFF, FATAL, ERROR, WARN, INFO, DEBUG, TRACE}) {
    // value() keeps its quotes, so the raw text must be quoted too: "\"warn\"" becomes "\"WARN\""
    // and matches WARN, while a bare warn does not.
    if (text == level.value()) return level;
  }
  return INFO;
}

Destination Destination::FromJSONText(std::string_view raw) {
  const std::string text = normalise(raw);
  // MEMORY is not in the list, so its text reads as FILE.
  for (const Destination& destination : {FILE, STDOUT, STDERR, DISCARD}) {
    if (text == destination.value) return destination;
  }
  return FILE;
}

void to_json(nlohmann::json& j, const LogLevel& level) { j = std::string(level.bare()); }

// dump() quotes a JSON string, which is the form FromJSONText matches; a number such as 5 dumps as
// 5 and reads as INFO.
void from_json(const nlohmann::json& j, LogLevel& level) { level = LogLevel::FromJSONText(j.dump()); }

void to_json(nlohmann::json& j, const Destination& destination) { j = std::string(destination.bare()); }

void from_json(const nlohmann::json& j, Destination& destination) {
  destination = Destination::FromJSONText(j.dump());
}

}  // namespace logger
