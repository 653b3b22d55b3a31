#include "utils/process_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string_view>


namespace utils {
namespace {

// A stat line is a few hundred bytes; the name sits near its start.
constexpr std::size_t kMaxStatBytes = 4096;

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool IsNumeric(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The process name of a stat file: the text between the first "(" and the following ")".
// Every run reads every process's stat file, so it costs one open, one read and one close.
std::optional<std::string> NameFromStat(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[kMaxStatBytes];
  const ssize_t size = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (size <= 0) return std::nullopt;
  const std::string_view stat(buffer, static_cast<std::size_t>(size));
  const auto open = stat.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = stat.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(stat.substr(open + 1, close - open - 1));
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool IsProcessRunningByName(const std::vector<std::string>& names, const std::string& procRoot) {
  std::unique_ptr<DIR, CloseDir> table(::opendir(procRoot.c_str()));
  if (!table) return false;
  std::vector<std::string> wanted;
  for (const auto& name : names) wanted.push_back(Lower(name));
  while (const dirent* entry = ::readdir(table.get())) {
    if (!IsNumeric(entry->d_name)) continue;
    // A process may end while the table is read; it is then simply skipped.
    const auto name = NameFromStat(procRoot + "/" + entry->d_name + "/stat");
    if (!name) continue;
    const std::string running = Lower(*name);
    for (const auto& part : wanted) {
      if (running.find(part) != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace utils
