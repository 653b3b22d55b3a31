#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"
#include "communication/token.h"
#include "config/plugin_config.h"
#include "logger/log.h"
#include "utils/proxy_setting.h"

namespace configmanager {

// The name of the legacy agent's configuration file.
inline constexpr std::string_view kLegacyConfigFileName = "LumarcMobile.ini";

// Creates the legacy agent's configuration file for a new installation.
class ConfigManager {
 public:
  virtual ~ConfigManager() = default;
  // Writes "LumarcMobile.ini" into `dir` for the edition ("WKSA" or "SRVA"), filled from the partner
  // details behind the clear registration token; the proxy (may be nullptr) is written digit-encoded.
  virtual base::Status CreateLegacyConfigFile(std::string_view transactionID, std::string_view edition,
                                              std::string_view token, const utils::ProxySetting* proxy,
                                              std::string_view dir) = 0;
};

// Returns the creator bound to the process logger, the process-wide configuration (read at each
// call) and the token resource.
std::shared_ptr<ConfigManager> GetManager(std::shared_ptr<logger::Log> log, std::shared_ptr<const config::PluginConfig> config,
                                          std::shared_ptr<communication::Token> token);

}  // namespace configmanager
