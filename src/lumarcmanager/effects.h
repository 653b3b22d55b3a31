#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// The manager reaches the file system, processes, the clock and system
// information only through these function values, so tests and other
// platforms can put their own in place.
namespace lumarcmanager {

// The machine's names as the registration body carries them; each may be empty.
struct SystemInfo {
  std::string HostName;
  std::string OSName;
  std::string OSVersion;
};

namespace defaults {
base::Result<struct stat> statFile(const std::string& path);
bool isNotExist(const base::Error& error);
base::Status runCommand(const std::string& program, const std::vector<std::string>& args);
SystemInfo getSystemInfo();
base::Status copyFile(const std::string& source, const std::string& destination);
}  // namespace defaults

// Queries a file's status, following symbolic links.
inline std::function<base::Result<struct stat>(const std::string& path)> statFile = defaults::statFile;

// Tells whether a file operation failed because the file does not exist.
inline std::function<bool(const base::Error& error)> isNotExist = defaults::isNotExist;

// Runs a program without a shell, discarding its output; fails unless it ends with status 0.
inline std::function<base::Status(const std::string& program, const std::vector<std::string>& args)> runCommand =
    defaults::runCommand;

// Reads host name, OS name and OS version from "/proc/sys/kernel/hostname" and "/etc/os-release".
inline std::function<SystemInfo()> getSystemInfo = defaults::getSystemInfo;

// Tells whether a file is absent: its status query fails and says it does not exist. A query that fails
// for another reason counts as present.
bool isAbsent(const std::string& path);

// Copies a whole file, replacing the destination's content; a new destination gets mode 0644.
inline std::function<base::Status(const std::string& source, const std::string& destination)> copyFile =
    defaults::copyFile;

// Returns the current time: the GUID's seconds and the time stamps of the web-post bodies.
inline std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };

// Reads the system information from the given files; getSystemInfo's default reads the real ones.
SystemInfo ReadSystemInfo(const std::string& hostnamePath, const std::string& osReleasePath);

}  // namespace lumarcmanager
