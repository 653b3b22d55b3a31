#include "utils/process_check.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string_view>

#include "fs/read_file.h"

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
std::optional<std::string> NameFromStat(const std::string& path) {
  auto stat = fsutil::ReadFile(path, kMaxStatBytes);
  if (!stat) return std::nullopt;
  const auto open = stat->find('(');
  if (open == std::string::npos) return std::nullopt;
  const auto close = stat->find(')', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return stat->substr(open + 1, close - open - 1);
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
