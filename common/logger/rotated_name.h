#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "logger/clock.h"

namespace logger {

// Names of the rotated copies of one log file: in its directory, its name
// without the extension, "-", the rotation time and the extension, e.g.
// provkit_agent_plugin-2024-03-05T07-08-09.123.log, and that name plus ".gz".
class RotatedName {
 public:
  // A rotated file found in the directory.
  struct Entry {
    std::string name;          // as found
    std::string uncompressed;  // without ".gz"
    Clock::time_point time;    // from the name
    bool compressed = false;
  };

  // What compression appends to a rotated file's name, finished and in progress.
  static constexpr std::string_view kCompressed = ".gz";
  static constexpr std::string_view kCompressing = ".gz.tmp";

  explicit RotatedName(const std::string& file_name);

  const std::string& directory() const { return directory_; }
  // Returns the path of the copy rotated at `time`.
  std::string Make(Clock::time_point time) const;
  // Reads a directory entry's name; nothing when it is not a rotated copy.
  std::optional<Entry> Read(std::string_view name) const;
  // Returns the path of a directory entry.
  std::string Path(std::string_view name) const;

 private:
  std::string directory_;
  std::string prefix_;     // the name without extension, and "-"
  std::string extension_;  // with its point, or empty
};

}  // namespace logger
