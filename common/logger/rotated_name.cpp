/*
 * Builds and parses the names of rotated copies of one log file. The path is split once into a
 * directory, a prefix ending in "-" and an extension. Make puts a backup stamp between prefix and
 * extension. Read reverses this: it strips ".gz" first and rejects names without the prefix and
 * extension or whose middle is not a backup stamp.
 */
#include "logger/rotated_name.h"

namespace logger {

RotatedName::RotatedName(const std::string& file_name) {
  const auto slash = file_name.rfind('/');
  // For example, "/var/log/app.log" gives "/var/log", prefix "app-" and extension ".log"; "app"
  // gives ".", "app-" and no extension. Only the last point counts, so "a.b.log" gets the prefix
  // "a.b-".
  directory_ = slash == std::string::npos ? "." : slash == 0 ? "/" : file_name.substr(0, slash);
  const std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  const auto point = base.rfind('.');
  extension_ = point == std::string::npos ? "" : base.substr(point);
  prefix_ = base.substr(0, base.size() - extension_.size()) + "-";
}

std::string RotatedName::Make(Clock::time_point time) const {
  return Path(prefix_ + BackupStamp(time) + extension_);
}

std::optional<RotatedName::Entry> RotatedName::Read(std::string_view name) const {
  Entry entry{std::string(name), std::string(name), {}, false};
  if (name.ends_with(kCompressed)) {
    entry.compressed = true;
    name.remove_suffix(kCompressed.size());
    entry.uncompressed = name;
  }
  // The length check keeps the prefix and extension from sharing characters before both are
  // removed.
  if (name.size() < prefix_.size() + extension_.size() || !name.starts_with(prefix_) ||
      !name.ends_with(extension_)) {
    return std::nullopt;
  }
  name.remove_prefix(prefix_.size());
  name.remove_suffix(extension_.size());
  const auto time = ParseBackupStamp(name);
  if (!time) return std::nullopt;
  entry.time = *time;
  return entry;
}

std::string RotatedName::Path(std::string_view name) const {
  // At the root the separator is not doubled: the result is "/name", not "//name".
  return directory_ == "/" ? "/" + std::string(name) : directory_ + "/" + std::string(name);
}

}  // namespace logger
