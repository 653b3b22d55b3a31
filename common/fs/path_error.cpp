#include "fs/path_error.h"

#include <errno.h>
#include <string.h>

#include <cctype>
#include <memory>
#include <string>

namespace fsutil {
namespace {

class PathErrorImpl final : public base::ErrorImpl {
 public:
  PathErrorImpl(std::string text, int errnum) : text_(std::move(text)), errnum_(errnum) {}
  std::string Message() const override { return text_; }
  int Errno() const { return errnum_; }

 private:
  std::string text_;
  int errnum_;
};

}  // namespace

base::Error PathError(std::string_view op, std::string_view path, int errnum) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be in `buffer`.
  std::string reason = strerror_r(errnum, buffer, sizeof buffer);
  // The C library capitalises its texts ("Permission denied"); the system's error texts do not.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(reason);
  return base::Error(std::make_shared<PathErrorImpl>(std::move(text), errnum));
}

bool IsNotExist(const base::Error& error) {
  const auto* pathError = error.As<PathErrorImpl>();
  return pathError != nullptr && pathError->Errno() == ENOENT;
}

}  // namespace fsutil
