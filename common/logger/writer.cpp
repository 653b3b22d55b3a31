/*
 * Implements the byte sinks. WriteAll calls write repeatedly until every byte is taken; the
 * descriptor writer delegates to it, and the buffer writer appends under a mutex so that Text can
 * copy concurrently.
 */
#include "logger/writer.h"

#include <errno.h>
#include <unistd.h>

#include <system_error>

#include "format/format.h"

namespace logger {

base::Status WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return format::Errorf("write: %s", std::generic_category().message(errno));
    }
    // After a short write, the remaining bytes go on the next pass.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return base::Ok();
}

base::Status DescriptorWriter::Write(std::string_view bytes) { return WriteAll(fd_, bytes); }

base::Status BufferWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  text_.append(bytes);
  return base::Ok();
}

std::string BufferWriter::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

}  // namespace logger
