/*
 * POSIX helpers: an owning file descriptor, an errno-based error message, existence and same-file
 * checks by device and inode, and creation of a directory path.
 */
#include "logger/file_util.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "format/format.h"

namespace logger::detail {

void Descriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

base::Error SystemError(std::string_view what, const std::string& path) {
  // errno is read at call time, so this must be called right after the failing call, before
  // anything else can change errno.
  return format::Errorf("%s %s: %s", what, path, std::generic_category().message(errno));
}

bool Exists(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

bool IsAt(const struct stat& open_file, const std::string& path) {
  struct stat named{};
  // Device and inode are compared, so a path renamed away or replaced by another file no longer
  // matches; a failed stat also gives false.
  return ::stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

bool SameFile(int fd, const std::string& path) {
  struct stat open_file{};
  return ::fstat(fd, &open_file) == 0 && IsAt(open_file, path);
}

bool MakeDirectories(const std::string& directory) {
  // The search starts at index 1 so an absolute path does not yield an empty first part;
  // "/var/log/app" creates "/var", "/var/log" and "/var/log/app" in turn.
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    const std::string part = directory.substr(0, slash);
    // An existing entry counts as success, so repeated or concurrent calls do not fail.
    if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace logger::detail
