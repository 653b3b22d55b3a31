#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The logger's clock and the fixed time layouts of its records and rotated files.
namespace logger {

using Clock = std::chrono::system_clock;

// Returns the current time; tests replace it to get fixed records and file names.
inline std::function<Clock::time_point()> now = [] { return Clock::now(); };

// Appends the text layout's time, UTC: 2024/03/05 07:08:09.012345.
void AppendTextTime(std::string& out, Clock::time_point time);

// Appends an RFC 3339 time, UTC, with up to nine fractional digits and trailing
// zeros dropped: 2024-03-05T07:08:09.0123Z.
void AppendRFC3339(std::string& out, Clock::time_point time);

// Returns the stamp of a rotated file's name, UTC: 2024-03-05T07-08-09.123.
std::string BackupStamp(Clock::time_point time);

// Reads a stamp made by BackupStamp; nothing for any other text.
std::optional<Clock::time_point> ParseBackupStamp(std::string_view stamp);

}  // namespace logger
