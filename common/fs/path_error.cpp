#include "fs/path_error.h"

#include <string.h>

#include <cctype>
#include <string>

namespace fsutil {

base::Error PathError(std::string_view op, std::string_view path, int errnum) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be in `buffer`.
  std::string reason = strerror_r(errnum, buffer, sizeof buffer);
  // The C library capitalises its texts ("Permission denied"); the system's error texts do not.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(reason);
  return base::Error(std::move(text));
}

}  // namespace fsutil
