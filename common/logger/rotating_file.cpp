#include "logger/rotating_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/format.h"
#include "logger/clock.h"
#include "logger/file_util.h"
#include "logger/rotated_name.h"

namespace logger {
namespace {

int lockFile(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Moves `from` to `to` unless `to` exists.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without the flag: no other writer renames while the lock is held.
  if (detail::Exists(to)) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

}  // namespace

RotatingFileWriter::~RotatingFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

base::Status RotatingFileWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  const auto length = static_cast<std::int64_t>(bytes.size());
  if (length > options_.maxBytes) {
    return format::Errorf("write length %d exceeds maximum file size %d", length, options_.maxBytes);
  }
  // Rotating an existing file on first open when the record would reach the
  // maximum, and otherwise only when it would pass it, is the file's known behaviour.
  Threshold threshold = Threshold::Pass;
  if (fd_ < 0) {
    bool existed = false;
    if (auto status = open(0600, existed); !status) return status;
    if (existed) threshold = Threshold::Reach;
    scheduleCleanUp();
  }
  for (;;) {
    if (lockFile(fd_, LOCK_EX) != 0) return detail::SystemError("lock", options_.fileName);
    struct stat info{};
    if (::fstat(fd_, &info) != 0) {
      lockFile(fd_, LOCK_UN);
      return detail::SystemError("stat", options_.fileName);
    }
    if (!detail::IsAt(info, options_.fileName)) {
      // Another writer rotated the file: follow it to the path.
      bool existed = false;
      if (auto status = open(0600, existed); !status) return status;
      continue;
    }
    const std::int64_t after = info.st_size + length;
    if (threshold == Threshold::Reach ? after >= options_.maxBytes : after > options_.maxBytes) {
      if (auto status = rotate(info.st_mode & 07777); !status) return status;
      threshold = Threshold::Pass;
      continue;
    }
    auto status = WriteAll(fd_, bytes);
    lockFile(fd_, LOCK_UN);
    return status;
  }
}

base::Status RotatingFileWriter::Close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return base::Ok();
}

base::Status RotatingFileWriter::open(mode_t mode, bool& existed) {
  if (fd_ >= 0) ::close(fd_);  // also releases its lock
  fd_ = ::open(options_.fileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  existed = fd_ >= 0;
  if (fd_ < 0 && errno == ENOENT) {
    detail::MakeDirectories(RotatedName(options_.fileName).directory());
    fd_ = ::open(options_.fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
  }
  if (fd_ < 0) return detail::SystemError("open", options_.fileName);
  return base::Ok();
}

base::Status RotatingFileWriter::rotate(mode_t mode) {
  const RotatedName naming(options_.fileName);
  // Rotations within one millisecond (or after the clock went back) would share
  // a name; later ones move on to the next free one. A name is free only when
  // no compressed copy of an earlier file holds it either (the rename is checked
  // first: once that name was free, such a copy can only have been finished).
  std::string from = options_.fileName;
  for (Clock::time_point time = now();; time += std::chrono::milliseconds(1)) {
    const std::string target = naming.Make(time);
    if (renameNoReplace(from, target) != 0) {
      if (errno == EEXIST) continue;
      lockFile(fd_, LOCK_UN);
      return detail::SystemError("rename", from);
    }
    from = target;
    if (!detail::Exists(target + std::string(RotatedName::kCompressed)) &&
        !detail::Exists(target + std::string(RotatedName::kCompressing))) {
      break;
    }
  }
  bool existed = false;
  auto status = open(mode, existed);
  scheduleCleanUp();
  return status;
}

void RotatingFileWriter::scheduleCleanUp() const {
  ScheduleCleanUp({options_.fileName, options_.maxBackups, options_.maxAgeDays});
}

}  // namespace logger
