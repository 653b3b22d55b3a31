#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "configmanager/config_manager.h"
#include "lumarcmanager/lumarc_manager.h"

namespace lumarcmanager {

// The one implementation of LumarcManager. Its operations are spread over
// files by concern: installation (install.cpp), the web posts (web_post.cpp), regeneration and the
// legacy services (regenerate.cpp, services.cpp), uninstallation (uninstall.cpp), the site move (move_site.cpp).
class lumarcManager final : public LumarcManager {
 public:
  lumarcManager(std::shared_ptr<logger::Log> log, std::shared_ptr<const config::PluginConfig> config,
                std::shared_ptr<config::MoveSiteConfig> moveSiteConfig,
                std::shared_ptr<configmanager::ConfigManager> jmanager,
                std::shared_ptr<communication::Communication> communication);

  base::Status AssertLegacyConfigFile() override;
  base::Result<InstallState> CheckPrerequisitesToInstallLumarc(std::string_view transactionID) override;
  base::Result<std::pair<std::string, bool>> CheckPrerequisitesToInstallLumarcForWindows(
      std::string_view transactionID, const utils::ProxySetting* proxy) override;
  void DeleteSetupFolder() override;
  base::Result<std::string> GenerateRegIDWithWebPost(std::string_view transactionID, std::string_view endpointID,
                                                     const utils::ProxySetting* proxy) override;
  base::Result<std::pair<std::string, std::string>> GetZIPMD5(std::string_view transactionID,
                                                              const utils::ProxySetting* proxy) override;
  base::Status InstallLumarc(std::string_view transactionID, std::string_view token, std::string_view endpointID,
                             const utils::ProxySetting* proxy) override;
  base::Status InstallLumarcFromSource(std::string_view source) override;
  base::Result<std::uint64_t> RegenerateRegID(std::string_view transactionID, std::string_view endpointID,
                                              const utils::ProxySetting* proxy) override;
  base::Status UninstallLumarc(std::string_view transactionID, const utils::ProxySetting* proxy) override;
  base::Status UpdateSiteID(std::string_view transactionID, std::string_view endpointID, std::string_view siteID,
                            const utils::ProxySetting* proxy) override;

  // Releases the machine's registration at the legacy servers and clears the stored id.
  base::Status DeleteRegIDWithWebPost(std::string_view transactionID, const utils::ProxySetting* proxy);

 private:
  struct FilesPresent {
    bool file = false;
    bool backup = false;
  };

  // Paths of the plug-in's copy, its backup, and the installed agent's file.
  std::string pluginFile() const;
  std::string pluginBackup() const;
  std::string installedFile() const;

  FilesPresent checkLegacyFilesExistence() const;
  base::Status restoreLegacyConfigFileFromBackup(std::string_view transactionID);
  base::Status generateLegacyConfigFile(std::string_view transactionID, std::string_view edition,
                                        std::string_view token, const utils::ProxySetting* proxy);

  // The file the web posts read their values from: the plug-in's copy, else its backup; empty for none.
  std::string webPostSourceFile() const;
  base::Result<std::string> callGenerateRegIDWebPost(std::string_view transactionID, std::string_view memberID,
                                                     std::string_view siteID, std::string_view agentType,
                                                     const utils::ProxySetting* proxy, std::string_view guid);
  base::Result<communication::HttpResponse> doRegisterWebPost(std::string_view transactionID,
                                                              std::string_view baseURL, std::string_view memberID,
                                                              std::string_view siteID, std::string_view agentType,
                                                              const utils::ProxySetting* proxy,
                                                              std::string_view body);
  std::string createWebPostLinuxRegisterBody(std::string_view memberID, std::string_view siteID,
                                             std::string_view agentType, std::string_view guid) const;
  base::Status callDeleteRegIDWebPost(std::string_view transactionID, std::string_view regID,
                                      const utils::ProxySetting* proxy);
  base::Result<communication::HttpResponse> doUninstallWebPost(std::string_view transactionID,
                                                               std::string_view baseURL, std::string_view body,
                                                               const utils::ProxySetting* proxy);
  std::string createWebPostAgentUninstallPIDBody(std::string_view regID) const;

  // Regeneration (regenerate.cpp) and the legacy services (services.cpp).
  base::Result<std::uint64_t> regenerateRegIDWithWebpost(std::string_view transactionID, std::string_view endpointID,
                                                         const utils::ProxySetting* proxy);
  base::Result<std::uint64_t> regenerateRegIDWithLegacyServices(std::string_view transactionID,
                                                                std::string_view endpointID);
  base::Status updateLegacyConfigsForMigration(std::string_view transactionID, std::string_view endpointID,
                                               const std::string& iniPath, const std::string& deviceListPath);
  base::Status invokeQRXHelpDesk(std::string_view transactionID);
  // Starts each legacy service in turn, retrying each with growing waits.
  base::Status startLegacyServices(std::string_view transactionID);

  // Uninstallation (uninstall.cpp) and the site move (move_site.cpp).
  // Removes every line naming the platform's uninstaller from the legacy script; failures are only logged.
  void updateShellFile(std::string_view transactionID, const std::string& path);
  // The steps of UpdateSiteID, which guards them.
  base::Status moveToSite(std::string_view transactionID, std::string_view endpointID, std::string_view siteID,
                          const utils::ProxySetting* proxy);
  // Sets the move-site record and writes its file; a failed write is ignored.
  void updateMoveStatusFile(std::string_view siteID, bool initiated);
  // Returns the process-wide move-site record, reading its file if none is loaded; `fallback` takes its
  // place when the file cannot be read.
  std::shared_ptr<config::MoveSiteConfig> loadMoveSiteRecord(std::shared_ptr<config::MoveSiteConfig> fallback) const;
  // Sends the body to the primary base URL, and to the secondary only when the primary gave no response.
  base::Result<communication::HttpResponse> postToPrimaryThenSecondary(
      const std::function<base::Result<communication::HttpResponse>(std::string_view baseURL)>& post) const;
  // Stores the id as DCRegId in the plug-in's copy (when present) and in the backup.
  base::Status storeDCRegID(std::string_view transactionID, std::string_view regID);

  std::shared_ptr<logger::Log> log;
  std::shared_ptr<const config::PluginConfig> config;
  std::shared_ptr<config::MoveSiteConfig> moveSiteConfig;
  std::shared_ptr<configmanager::ConfigManager> jmanager;
  std::shared_ptr<communication::Communication> communication;
};

}  // namespace lumarcmanager
