/*
 * Supplies the default implementations behind the manager's replaceable effect functions. These
 * are stat with path-style errors, running a program with its output discarded, copying a whole
 * file, and reading system information. ReadSystemInfo reads the host name file and the os-release
 * file, each under a size cap. A file that cannot be read leaves its fields empty instead of
 * failing the call.
 */
#include "lumarcmanager/effects.h"

#include <errno.h>

#include "fs/atomic_file.h"
#include "fs/path_error.h"
#include "fs/read_file.h"
#include "lumarcmanager/process.h"

namespace lumarcmanager {
namespace {

// The files read here are small; the limit only keeps a wrong path from filling memory.
constexpr std::size_t kMaxReadSize = 16 * 1024 * 1024;
// The mode passed for a destination the copy creates. The test shows the process umask still
// narrowing it.
constexpr mode_t kNewCopyMode = 0644;

// Strips surrounding spaces, tabs, line ends, NULs and U+FFFF from the host name.
std::string_view TrimHostName(std::string_view name) {
  // U+FFFF as its three UTF-8 bytes. It is removed as a whole unit, so no partial sequence is
  // left.
  constexpr std::string_view kNonCharacter = "\xEF\xBF\xBF";
  // The explicit length 5 keeps the trailing NUL, where a plain literal would stop.
  constexpr std::string_view kBytes = std::string_view(" \t\r\n\0", 5);
  // Loops until neither end holds a removable unit, so mixed runs are all stripped. For example,
  // U+FFFF, "host-b", tab, CR, LF becomes "host-b".
  while (true) {
    if (name.starts_with(kNonCharacter)) {
      name.remove_prefix(kNonCharacter.size());
    } else if (name.ends_with(kNonCharacter)) {
      name.remove_suffix(kNonCharacter.size());
    } else if (!name.empty() && kBytes.find(name.front()) != std::string_view::npos) {
      name.remove_prefix(1);
    } else if (!name.empty() && kBytes.find(name.back()) != std::string_view::npos) {
      name.remove_suffix(1);
    } else {
      return name;
    }
  }
}

// Removes any run of quotes at each end, so ""second" gives second. Quotes inside the text stay.
std::string_view TrimQuotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

// Takes PRETTY_NAME and VERSION_ID, the last line of each winning; a line end may carry a carriage return.
void ReadOSRelease(std::string_view text, SystemInfo& info) {
  while (!text.empty()) {
    // find returns npos on a last line with no newline. min turns that into the text's end.
    const auto end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // end + 1 skips the newline. On the last line it is clamped, so remove_prefix never passes the
    // end.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Keys must start the line, so " VERSION_ID=ignored" is skipped. 12 and 11 are the key
    // prefixes' lengths with their equals signs, and a later match overwrites an earlier one.
    if (line.starts_with("PRETTY_NAME=")) info.OSName = TrimQuotes(line.substr(12));
    if (line.starts_with("VERSION_ID=")) info.OSVersion = TrimQuotes(line.substr(11));
  }
}

}  // namespace

SystemInfo ReadSystemInfo(const std::string& hostnamePath, const std::string& osReleasePath) {
  SystemInfo info;
  // A failed read leaves HostName empty, and the os-release file is still read.
  if (auto hostname = fsutil::ReadFile(hostnamePath, kMaxReadSize)) info.HostName = TrimHostName(*hostname);
  if (auto osRelease = fsutil::ReadFile(osReleasePath, kMaxReadSize)) ReadOSRelease(*osRelease, info);
  return info;
}

bool isAbsent(const std::string& path) {
  auto status = statFile(path);
  // Goes through the replaceable statFile and isNotExist, so tests that swap those change this
  // too.
  return !status && isNotExist(status.error());
}

namespace defaults {

base::Result<struct stat> statFile(const std::string& path) {
  struct stat st {};
  // errno is read right after the failing call, before anything else can change it.
  if (::stat(path.c_str(), &st) != 0) return fsutil::PathError("stat", path, errno);
  return st;
}

bool isNotExist(const base::Error& error) { return fsutil::IsNotExist(error); }

base::Status runCommand(const std::string& program, const std::vector<std::string>& args) {
  // The discarded output comes back empty, so only the success or the error is kept.
  auto output = RunProgram(program, args, ProgramOutput::Discard);
  if (!output) return output.error();
  return base::Ok();
}

SystemInfo getSystemInfo() { return ReadSystemInfo("/proc/sys/kernel/hostname", "/etc/os-release"); }

base::Status copyFile(const std::string& source, const std::string& destination) {
  auto content = fsutil::ReadFile(source, kMaxReadSize);
  if (!content) return content.error();
  // The whole source is read before writing, so a failed read leaves the destination untouched.
  // The test shows a shorter source replacing a longer destination exactly.
  return fsutil::WriteFileAtomic(destination, *content, kNewCopyMode);
}

}  // namespace defaults
}  // namespace lumarcmanager
