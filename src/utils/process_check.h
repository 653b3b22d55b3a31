#pragma once

#include <string>
#include <vector>

namespace utils {

// Where the kernel lists the running processes.
inline constexpr const char* kProcRoot = "/proc";

// Returns whether a running process's name contains one of `names`, compared
// without regard to case. The processes are the numeric folders of `procRoot`
// whose "stat" file can be read; the name is the kernel's (cut to 15
// characters). A process table that cannot be listed counts as no match.
bool IsProcessRunningByName(const std::vector<std::string>& names, const std::string& procRoot = kProcRoot);

}  // namespace utils
