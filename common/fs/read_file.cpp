/*
 * Reads a whole file into a string in 8192-byte chunks, refusing one larger than maxBytes with
 * EFBIG, which PathError words as "file too large"; every return after open closes the descriptor
 * first.
 */
#include "fs/read_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "fs/path_error.h"

namespace fsutil {

base::Result<std::string> ReadFile(const std::string& path, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  // A regular file's size refuses a large one without reading it; the loop still bounds the others.
  struct stat st {};
  // With the default maxBytes, the largest size_t, this check never refuses; a failed fstat just
  // falls through to the loop.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return PathError("read", path, EFBIG);
  }
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may change it.
      const int err = errno;
      ::close(fd);
      return PathError("read", path, err);
    }
    // content.size() never exceeds maxBytes, so the subtraction cannot wrap; e.g. maxBytes 10 with
    // 8 bytes held refuses a 3-byte chunk.
    if (static_cast<std::size_t>(got) > maxBytes - content.size()) {
      ::close(fd);
      return PathError("read", path, EFBIG);
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

}  // namespace fsutil
