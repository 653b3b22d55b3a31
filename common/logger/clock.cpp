/*
 * Formats time points as UTC text in three fixed layouts and reads the rotated-file stamp back
 * into a time point. Each formatter first splits the time into civil fields with civil(), then
 * appendDateTime writes the date and time with that layout's separators, and each adds its own
 * fraction: microseconds, nanoseconds with trailing zeros dropped, or milliseconds.
 * ParseBackupStamp accepts only text of exactly BackupStamp's shape. Because the stamp keeps
 * milliseconds, a parsed stamp gives back the time cut down to the millisecond.
 */
#include "logger/clock.h"

namespace logger {
namespace {

using std::chrono::duration_cast;
using std::chrono::floor;

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
  long nanos;
};

Civil civil(Clock::time_point time) {
  // floor rounds toward earlier days even before the epoch, so time - day always lies in [0, 24h)
  // and hh_mm_ss sees a valid time of day; 07:08:09.012345678 gives nanos 12345678.
  const auto day = floor<std::chrono::days>(time);
  const std::chrono::year_month_day date(day);
  const auto into_day = duration_cast<std::chrono::nanoseconds>(time - day);
  const std::chrono::hh_mm_ss<std::chrono::nanoseconds> clock(into_day);
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
          static_cast<unsigned>(clock.hours().count()), static_cast<unsigned>(clock.minutes().count()),
          static_cast<unsigned>(clock.seconds().count()), static_cast<long>(clock.subseconds().count())};
}

// Appends `value` as exactly `width` decimal digits, zero-padded.
void appendDigits(std::string& out, long value, int width) {
  // The buffer holds at most 20 digits, so width must not exceed 20; digits above width are
  // dropped, as 12345 at width 4 gives "2345".
  char digits[20];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

// Appends date and time with the given separators: date, `between`, time.
void appendDateTime(std::string& out, const Civil& c, char date_sep, char between, char time_sep) {
  appendDigits(out, c.year, 4);
  out += date_sep;
  appendDigits(out, c.month, 2);
  out += date_sep;
  appendDigits(out, c.day, 2);
  out += between;
  appendDigits(out, c.hour, 2);
  out += time_sep;
  appendDigits(out, c.minute, 2);
  out += time_sep;
  appendDigits(out, c.second, 2);
}

// Reads exactly `width` decimal digits.
std::optional<int> readDigits(std::string_view text, std::size_t at, std::size_t width) {
  // The caller must ensure at + width fits in text; ParseBackupStamp checks the whole length
  // before any read.
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

void AppendTextTime(std::string& out, Clock::time_point time) {
  const Civil c = civil(time);
  appendDateTime(out, c, '/', ' ', ':');
  out += '.';
  // Nanoseconds are cut, not rounded, to microseconds: 12345678 ns is written as "012345".
  appendDigits(out, c.nanos / 1000, 6);
}

void AppendRFC3339(std::string& out, Clock::time_point time) {
  const Civil c = civil(time);
  appendDateTime(out, c, '-', 'T', ':');
  // A zero fraction is left out entirely, giving "...:09Z".
  if (c.nanos != 0) {
    std::string fraction;
    appendDigits(fraction, c.nanos, 9);
    // The fraction is non-zero here, so at least one digit survives: 12300000 ns becomes
    // "012300000" and then "0123".
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.';
    out += fraction;
  }
  out += 'Z';
}

std::string BackupStamp(Clock::time_point time) {
  const Civil c = civil(time);
  std::string out;
  appendDateTime(out, c, '-', 'T', '-');
  out += '.';
  // Milliseconds are cut, not rounded, so two times within the same millisecond give the same
  // stamp.
  appendDigits(out, c.nanos / 1000000, 3);
  return out;
}

std::optional<Clock::time_point> ParseBackupStamp(std::string_view stamp) {
  // 2024-03-05T07-08-09.123
  constexpr std::string_view shape = "dddd-dd-ddTdd-dd-dd.ddd";
  // Checking the length first keeps every readDigits call below inside the text.
  if (stamp.size() != shape.size()) return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // Only the separators are compared here; each 'd' place is checked as a digit by readDigits.
    if (shape[i] != 'd' && stamp[i] != shape[i]) return std::nullopt;
  }
  const auto year = readDigits(stamp, 0, 4), month = readDigits(stamp, 5, 2), day = readDigits(stamp, 8, 2),
             hour = readDigits(stamp, 11, 2), minute = readDigits(stamp, 14, 2), second = readDigits(stamp, 17, 2),
             millis = readDigits(stamp, 20, 3);
  if (!year || !month || !day || !hour || !minute || !second || !millis) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                                         std::chrono::day(*day)};
  // date.ok() rejects days that do not exist, such as 2023-02-29 or month 13; a second of 60 is
  // also rejected.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return Clock::time_point(std::chrono::sys_days(date)) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
         std::chrono::seconds(*second) + std::chrono::milliseconds(*millis);
}

}  // namespace logger
