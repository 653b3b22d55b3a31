/*
 * Builds the legacy agent manager and derives the paths of the legacy configuration file it works
 * on. GetManager makes the config manager from the log, configuration and token, then hands it to
 * the manager with the request component. pluginFile, pluginBackup and installedFile all come from
 * the shared configuration's folder settings. The setup-package operations succeed with empty
 * values, and installing from a local source returns an error.
 */
#include "lumarcmanager/lumarc_manager_impl.h"

#include <utility>

#include "logger/process_identity.h"

namespace lumarcmanager {
// Each shared dependency is moved in. moveSiteConfig may be null until the move-site record is
// loaded.
lumarcManager::lumarcManager(std::shared_ptr<logger::Log> log, std::shared_ptr<const config::PluginConfig> config,
                             std::shared_ptr<config::MoveSiteConfig> moveSiteConfig,
                             std::shared_ptr<configmanager::ConfigManager> jmanager,
                             std::shared_ptr<communication::Communication> communication)
    : log(std::move(log)),
      config(std::move(config)),
      moveSiteConfig(std::move(moveSiteConfig)),
      jmanager(std::move(jmanager)),
      communication(std::move(communication)) {}

std::string lumarcManager::pluginFile() const {
  return logger::util::CleanPath(config->QuadrelTempLocationLinuxDarwin + "/" +
                                 std::string(configmanager::kLegacyConfigFileName));
}

// Built from pluginFile, so the backup always sits beside the plug-in's copy and follows any
// change of that folder setting.
std::string lumarcManager::pluginBackup() const { return pluginFile() + ".backup"; }

std::string lumarcManager::installedFile() const {
  return logger::util::CleanPath(config->LumarcInstallationDirLinux + "/" +
                                 std::string(configmanager::kLegacyConfigFileName));
}

// The setup-package operations belong to other platforms' installers; here they do nothing.
base::Result<std::pair<std::string, bool>> lumarcManager::CheckPrerequisitesToInstallLumarcForWindows(
    std::string_view, const utils::ProxySetting*) {
  // A value-initialized pair, an empty string and false, so callers get success with nothing to
  // act on.
  return std::pair<std::string, bool>{};
}

void lumarcManager::DeleteSetupFolder() {}

base::Result<std::pair<std::string, std::string>> lumarcManager::GetZIPMD5(std::string_view,
                                                                           const utils::ProxySetting*) {
  // Success with two empty strings.
  return std::pair<std::string, std::string>{};
}

// Installing from a local source is not offered on this platform.
base::Status lumarcManager::InstallLumarcFromSource(std::string_view) { return base::Error("Not yet implemented"); }

std::shared_ptr<LumarcManager> GetManager(std::shared_ptr<logger::Log> log,
                                          std::shared_ptr<const config::PluginConfig> config,
                                          std::shared_ptr<config::MoveSiteConfig> moveSiteConfig,
                                          std::shared_ptr<communication::Communication> communication,
                                          std::shared_ptr<communication::Token> token) {
  // The token goes only to the config manager. The manager itself never keeps it and reaches it
  // only through jmanager.
  auto jmanager = configmanager::GetManager(log, config, std::move(token));
  return std::make_shared<lumarcManager>(std::move(log), std::move(config), std::move(moveSiteConfig),
                                         std::move(jmanager), std::move(communication));
}

}  // namespace lumarcmanager
