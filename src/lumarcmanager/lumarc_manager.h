#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "communication/communication.h"
#include "communication/token.h"
#include "config/move_site_config.h"
#include "config/plugin_config.h"
#include "logger/log.h"
#include "utils/proxy_setting.h"

namespace lumarcmanager {

// What the prerequisites check found: the recorded registration id (0 when
// none) and whether a broken installation must be cleaned up first.
struct InstallState {
  std::uint64_t RegID = 0;
  bool NeedsCleanup = false;
};

// The single component through which the tasks act on the legacy agent.
// Proxy settings may be absent (nullptr); they are passed on unchanged.
class LumarcManager {
 public:
  virtual ~LumarcManager() = default;

  // Makes sure the plug-in's copy of the legacy configuration and its backup both exist.
  virtual base::Status AssertLegacyConfigFile() = 0;
  // Reads the recorded registration id; an error means a broken installation that needs cleaning up.
  virtual base::Result<InstallState> CheckPrerequisitesToInstallLumarc(std::string_view transactionID) = 0;
  virtual base::Result<std::pair<std::string, bool>> CheckPrerequisitesToInstallLumarcForWindows(
      std::string_view transactionID, const utils::ProxySetting* proxy) = 0;
  virtual void DeleteSetupFolder() = 0;
  // Registers the machine at the legacy servers and stores the new id; returns it as received.
  virtual base::Result<std::string> GenerateRegIDWithWebPost(std::string_view transactionID,
                                                             std::string_view endpointID,
                                                             const utils::ProxySetting* proxy) = 0;
  virtual base::Result<std::pair<std::string, std::string>> GetZIPMD5(std::string_view transactionID,
                                                                      const utils::ProxySetting* proxy) = 0;
  // Restores or generates the legacy configuration and registers the machine.
  virtual base::Status InstallLumarc(std::string_view transactionID, std::string_view token,
                                     std::string_view endpointID, const utils::ProxySetting* proxy) = 0;
  virtual base::Status InstallLumarcFromSource(std::string_view source) = 0;
  // Gives a cloned machine a registration of its own; the number is always 0.
  virtual base::Result<std::uint64_t> RegenerateRegID(std::string_view transactionID, std::string_view endpointID,
                                                      const utils::ProxySetting* proxy) = 0;
  // Runs the legacy uninstall script, or releases the registration when none is installed.
  virtual base::Status UninstallLumarc(std::string_view transactionID, const utils::ProxySetting* proxy) = 0;
  // Moves the machine to another site, recording the pending move until it is done.
  virtual base::Status UpdateSiteID(std::string_view transactionID, std::string_view endpointID,
                                    std::string_view siteID, const utils::ProxySetting* proxy) = 0;
};

// Builds the manager from the process logger, the process-wide configuration and move-site record
// (may be null until loaded), the outbound request component and the token resource; the legacy
// file creator is made from the same parts.
std::shared_ptr<LumarcManager> GetManager(std::shared_ptr<logger::Log> log,
                                          std::shared_ptr<const config::PluginConfig> config,
                                          std::shared_ptr<config::MoveSiteConfig> moveSiteConfig,
                                          std::shared_ptr<communication::Communication> communication,
                                          std::shared_ptr<communication::Token> token);

}  // namespace lumarcmanager
