#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace logger {
namespace detail {
constexpr std::string_view unquote(std::string_view value) {
  return value.size() < 2 ? value : value.substr(1, value.size() - 2);
}
}  // namespace detail

// Levels by verbosity order: a record passes a threshold when its order is not
// greater than the threshold's; OFF lets nothing pass.
enum class Severity : int { Off = 0, Fatal = 10, Error = 20, Warn = 30, Info = 40, Debug = 50, Trace = 60 };

// One of the seven levels, or the unset level (empty name), which is read as INFO.
// Names and values refer to static text, so levels are cheap to copy.
class LogLevel {
 public:
  constexpr LogLevel() = default;

  constexpr int order() const { return order_; }
  // The name padded with spaces to six characters, as the text layout shows it.
  constexpr std::string_view name() const { return name_; }
  // The bare name in double quotes: exactly its JSON form.
  constexpr std::string_view value() const { return value_; }
  // Returns the bare name, without padding or quotes.
  constexpr std::string_view bare() const { return detail::unquote(value_); }
  constexpr bool IsSet() const { return !name_.empty(); }

  // Returns the level of a record of this severity.
  static LogLevel Of(Severity severity);
  // Returns the first level whose value equals the raw JSON text, trimmed and
  // upper-cased; INFO for anything else. Reading a level never fails.
  static LogLevel FromJSONText(std::string_view raw);

  friend constexpr bool operator==(const LogLevel&, const LogLevel&) = default;

  static const LogLevel OFF, FATAL, ERROR, WARN, INFO, DEBUG, TRACE;

 private:
  constexpr LogLevel(int order, std::string_view name, std::string_view value)
      : order_(order), name_(name), value_(value) {}

  int order_ = 0;
  std::string_view name_;
  std::string_view value_;
};

inline constexpr LogLevel LogLevel::OFF{0, "OFF   ", "\"OFF\""};
inline constexpr LogLevel LogLevel::FATAL{10, "FATAL ", "\"FATAL\""};
inline constexpr LogLevel LogLevel::ERROR{20, "ERROR ", "\"ERROR\""};
inline constexpr LogLevel LogLevel::WARN{30, "WARN  ", "\"WARN\""};
inline constexpr LogLevel LogLevel::INFO{40, "INFO  ", "\"INFO\""};
inline constexpr LogLevel LogLevel::DEBUG{50, "DEBUG ", "\"DEBUG\""};
inline constexpr LogLevel LogLevel::TRACE{60, "TRACE ", "\"TRACE\""};

// Where text records go. Destinations are compared by order and value
// together, since MEMORY shares its order with STDOUT.
struct Destination {
  int order = 0;
  std::string_view value;  // refers to static text

  // Whether the order names one of the four outputs; other orders are read as FILE.
  constexpr bool IsKnown() const { return order >= 1 && order <= 4; }
  // Returns the bare name, without quotes.
  constexpr std::string_view bare() const { return detail::unquote(value); }
  // Returns FILE, STDOUT, STDERR or DISCARD for the raw JSON text, trimmed and
  // upper-cased; FILE for anything else, MEMORY included.
  static Destination FromJSONText(std::string_view raw);

  friend constexpr bool operator==(const Destination&, const Destination&) = default;

  static const Destination FILE, STDOUT, STDERR, DISCARD, MEMORY;
};

inline constexpr Destination Destination::FILE{1, "\"FILE\""};
inline constexpr Destination Destination::STDOUT{2, "\"STDOUT\""};
inline constexpr Destination Destination::STDERR{3, "\"STDERR\""};
inline constexpr Destination Destination::DISCARD{4, "\"DISCARD\""};
inline constexpr Destination Destination::MEMORY{2, "\"MEMORY\""};

// JSON forms: a level or destination is written as its bare name; reading takes
// the value's raw JSON text through FromJSONText.
void to_json(nlohmann::json& j, const LogLevel& level);
void from_json(const nlohmann::json& j, LogLevel& level);
void to_json(nlohmann::json& j, const Destination& destination);
void from_json(const nlohmann::json& j, Destination& destination);

}  // namespace logger
