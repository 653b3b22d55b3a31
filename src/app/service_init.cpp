/*
 * Fills a ServiceInit from the arguments: the defaults come first, then any non-empty argument at
 * the given indexes, then the program's directory.
 */
#include "app/service_init.h"

#include "logger/process_identity.h"

namespace app {

void ServiceInit::SetupOsArgs(std::string_view defaultConfigPath, std::string_view defaultLogPath,
                              const std::vector<std::string>& args, int configIdx, int logIdx) {
  configFilePath = defaultConfigPath;
  logFilePath = defaultLogPath;
  configIndex = configIdx;
  logIndex = logIdx;
  // Returns null for a negative or out-of-range index and for an empty argument, so the default
  // stays.
  const auto argAt = [&args](int index) -> const std::string* {
    if (index < 0 || static_cast<std::size_t>(index) >= args.size()) return nullptr;
    return args[static_cast<std::size_t>(index)].empty() ? nullptr : &args[static_cast<std::size_t>(index)];
  };
  if (const std::string* config = argAt(configIndex)) configFilePath = *config;
  if (const std::string* log = argAt(logIndex)) logFilePath = *log;
  if (!args.empty() && !args.front().empty()) executablePath = DirectoryOf(args.front());
}

ServiceInit& GetServiceInit() {
  static ServiceInit instance;
  return instance;
}

std::string DirectoryOf(std::string_view path) {
  const auto slash = path.rfind('/');
  // The slash is kept, so "/x" gives "/" instead of an empty path, and "./bin//x" gives "bin"
  // after cleaning.
  return logger::util::CleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

}  // namespace app
