#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "base/result.h"

namespace fsutil {

// Reads the whole file at `path`. Errors read like "open /x/y: no such file or directory";
// a file longer than `maxBytes` is refused with "read /x/y: file too large".
base::Result<std::string> ReadFile(const std::string& path,
                                   std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

}  // namespace fsutil
