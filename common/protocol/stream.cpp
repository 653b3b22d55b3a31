/*
 * FdReader and FdWriter wrap read(2) and write(2), retry after EINTR, and turn other failures into
 * errors naming the operation and the errno text. StringReader serves an in-memory string.
 */
#include "protocol/stream.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace protocol {
namespace {

base::Error SystemError(std::string_view what, int error) {
  return base::Error(std::string(what) + ": " + strerror(error));
}

}  // namespace

base::Result<std::size_t> FdReader::Read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return SystemError("read request", errno);
  }
}

base::Status FdWriter::Write(std::string_view data) {
  while (!data.empty()) {
    // A short write leaves n below data.size(); dropping the sent prefix and looping sends the
    // rest.
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("write response", errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return base::Ok();
}

base::Result<std::size_t> StringReader::Read(char* buffer, std::size_t size) {
  // offset_ never exceeds data_.size(), so the difference is the unread count. Once everything is
  // read it is 0, which reports end of input.
  const std::size_t n = std::min(size, data_.size() - offset_);
  std::memcpy(buffer, data_.data() + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace protocol
