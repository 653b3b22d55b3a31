#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace fsutil {

// Replaces the whole file at `path` with `content` so that readers see either
// the old or the new content, never a torn file: the bytes go to a new file
// beside the target, are flushed to disk and then renamed over it. An existing
// file keeps its mode and owner; a symbolic link keeps pointing at the file it
// names, whose content is replaced; a new file gets `newFileMode` less the
// umask. On failure the old file is left as it was and no temporary file
// remains. Errors read like "open /x/y: permission denied".
base::Status WriteFileAtomic(const std::string& path, std::string_view content, mode_t newFileMode);

// Creates the folder `path` and any missing parents with `mode` less the
// umask; an existing folder is not an error.
base::Status MakeDirs(const std::string& path, mode_t mode);

}  // namespace fsutil
