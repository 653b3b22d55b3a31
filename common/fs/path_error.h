#pragma once

#include <string_view>

#include "base/error.h"

namespace fsutil {

// Makes the error of a failed file operation in the system's usual wording,
// "<op> <path>: <reason>", e.g. "open /x/y: permission denied". The error
// keeps the system's error number for IsNotExist.
base::Error PathError(std::string_view op, std::string_view path, int errnum);

// Tells whether `error` is a PathError saying that the file does not exist (ENOENT).
bool IsNotExist(const base::Error& error);

}  // namespace fsutil
