#include "fs/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include "fs/path_error.h"

namespace fsutil {
namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit for one path
constexpr int kMaxNameAttempts = 16;

// The folder part of `path` including its final slash; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows the symbolic links that `path` ends in, so that the file they name is
// replaced and the links stay links. A dangling link yields the missing target.
base::Result<std::string> ResolveFinalLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    // Not a link (or not there): the path names the file itself; open reports any other problem.
    if (length < 0) return current;
    target.resize(static_cast<std::size_t>(length));
    current = target.starts_with('/') ? target : FolderOf(current) + target;
  }
  return PathError("open", path, ELOOP);
}

std::string RandomSuffix() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    // Uniqueness is still enforced by O_EXCL; this only makes a clash likelier.
    bits ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(::time(nullptr));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (int i = 0; i < 12; ++i, bits >>= 4) suffix.push_back(kHex[bits & 0xF]);
  return suffix;
}

// The new content's file while it is being written; removed unless committed.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  // Creates a file of a fresh name beside `target`; never reuses an existing one.
  int Create(const std::string& target, mode_t mode) {
    const std::string folder = FolderOf(target);
    const std::string base = target.substr(folder.size());
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
      std::string name = folder + "." + base + ".tmp-" + RandomSuffix();
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd_ >= 0) {
        name_ = std::move(name);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Closes the file, reporting a late write error the kernel kept until now.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result != 0 && errno != EINTR ? errno : 0;
  }
  // Keeps the file: it has been renamed to its final name.
  void Commit() { name_.clear(); }

 private:
  int fd_ = -1;
  std::string name_;
};

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int Sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Flushes the folder so that the rename itself survives a crash.
int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = Sync(fd);
  ::close(fd);
  return result;
}

// Gives the new file the old one's owner and permission bits. Owner first:
// changing it clears set-id bits, which the mode then restores.
int KeepOwnerAndMode(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return errno;
  // Only a privileged process may give a file away; otherwise the writer becomes the owner.
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
      errno != EPERM) {
    return errno;
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0) return errno;
  return 0;
}

}  // namespace

base::Status WriteFileAtomic(const std::string& path, std::string_view content, mode_t newFileMode) {
  auto resolved = ResolveFinalLinks(path);
  if (!resolved) return resolved.error();
  const std::string& target = *resolved;

  struct stat old {};
  std::optional<struct stat> existing;
  if (::stat(target.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) return PathError("open", path, EISDIR);
    existing = old;
  } else if (errno != ENOENT) {
    return PathError("open", path, errno);
  }

  TempFile temp;
  if (const int err = temp.Create(target, newFileMode)) return PathError("open", path, err);
  if (existing) {
    if (const int err = KeepOwnerAndMode(temp.fd(), *existing)) return PathError("chmod", path, err);
  }
  if (const int err = WriteAll(temp.fd(), content)) return PathError("write", path, err);
  if (const int err = Sync(temp.fd())) return PathError("sync", path, err);
  if (const int err = temp.Close()) return PathError("close", path, err);
  if (::rename(temp.name().c_str(), target.c_str()) != 0) return PathError("rename", path, errno);
  temp.Commit();
  if (const int err = SyncFolder(FolderOf(target))) return PathError("sync", FolderOf(target), err);
  return base::Ok();
}

base::Status MakeDirs(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return PathError("mkdir", path, ENOTDIR);
  }
  // Parents first, as "mkdir -p" does.
  const auto end = path.find_last_not_of('/');
  const auto slash = end == std::string::npos ? std::string::npos : path.rfind('/', end);
  if (slash != std::string::npos && slash > 0) {
    if (auto status = MakeDirs(path.substr(0, slash), mode); !status) return status;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    const int err = errno;
    // Someone else may have made it meanwhile.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return base::Ok();
    return PathError("mkdir", path, err);
  }
  return base::Ok();
}

}  // namespace fsutil
