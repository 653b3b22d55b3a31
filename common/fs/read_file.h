#pragma once

#include <string>

#include "base/result.h"

namespace fsutil {

// Reads the whole file at `path`. Errors read like "open /x/y: no such file or directory".
base::Result<std::string> ReadFile(const std::string& path);

}  // namespace fsutil
