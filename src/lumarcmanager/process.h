#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace lumarcmanager {

// What becomes of a program's standard output. Standard output of the plug-in
// itself carries its response, so a child never writes to it.
enum class ProgramOutput { Discard, Capture };

// The most standard output kept when capturing; the rest is read and dropped.
inline constexpr std::size_t kMaxCapturedOutput = 1024 * 1024;

// Runs `program` directly (no shell) with `args`, looking a name without "/" up in the search path,
// with standard input and error on /dev/null, and waits for it. Returns the captured standard output
// (empty when discarded), read until the program ends and for a short drain after it. Fails like "exit status 2" when it ends otherwise than with status 0, and
// with the start error when it cannot be started.
base::Result<std::string> RunProgram(const std::string& program, const std::vector<std::string>& args,
                                     ProgramOutput output);

}  // namespace lumarcmanager
