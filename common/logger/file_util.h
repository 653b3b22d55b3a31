#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/error.h"

// Small POSIX file helpers shared by the log file writer and its clean-up.
namespace logger::detail {

// Owns a file descriptor and closes it.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_;
};

// Returns "<what> <path>: <reason of errno>".
base::Error SystemError(std::string_view what, const std::string& path);

// Whether something exists at `path`.
bool Exists(const std::string& path);

// Whether `path` names the file whose status is `open_file` now.
bool IsAt(const struct stat& open_file, const std::string& path);

// Whether `fd` is the file that `path` names now.
bool SameFile(int fd, const std::string& path);

// Creates `directory` and its missing parents with mode 0755.
bool MakeDirectories(const std::string& directory);

}  // namespace logger::detail
