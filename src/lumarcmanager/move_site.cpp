#include <exception>

#include "config/records.h"
#include "exception/exception.h"
#include "format/format.h"
#include "lumarcmanager/effects.h"
#include "lumarcmanager/lumarc_manager_impl.h"

namespace lumarcmanager {

// Nothing that escapes the move may end the process or leave the move half-recorded: the pending move is
// cleared and the caller is told that the move failed.
base::Status lumarcManager::UpdateSiteID(std::string_view transactionID, std::string_view endpointID,
                                         std::string_view siteID, const utils::ProxySetting* proxy) {
  std::string fault;
  try {
    return moveToSite(transactionID, endpointID, siteID, proxy);
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "unknown exception";
  }
  try {
    updateMoveStatusFile("", false);
    const std::string trace = format::Sprintf("%+v", exception::New("call stack:"));
    log->Error(transactionID, "MoveAgent", "crashed provkit plugin with error: %+v and trace is : %s", fault, trace);
  } catch (...) {
    // The record could not be cleared either; the error below still reaches the caller.
  }
  return format::Errorf("crashed provkit plugin with error: %s", fault);
}

base::Status lumarcManager::moveToSite(std::string_view transactionID, std::string_view endpointID,
                                       std::string_view siteID, const utils::ProxySetting* proxy) {
  if (siteID.empty()) {
    log->Error(transactionID, "MoveAgent", "SiteID provided is blank");
    return base::Error("ErrBlankSiteID");
  }
  moveSiteConfig = loadMoveSiteRecord(std::make_shared<config::MoveSiteConfig>());
  updateMoveStatusFile(siteID, true);

  // The registration after the uninstall reads the member and site from the plug-in's copy, so keep one.
  if (const FilesPresent present = checkLegacyFilesExistence(); !present.file && !present.backup) {
    (void)copyFile(installedFile(), pluginBackup());
  }
  if (isAbsent(pluginBackup())) (void)copyFile(pluginFile(), pluginBackup());

  if (auto uninstalled = UninstallLumarc(transactionID, proxy); !uninstalled) {
    log->Error(transactionID, "ErrFailedToUninstallLumarc", " 1.0 error: %v", uninstalled.error());
    return uninstalled;
  }
  if (auto installed = InstallLumarc(transactionID, "", endpointID, proxy); !installed) return installed;

  updateMoveStatusFile("", false);
  return base::Ok();
}

void lumarcManager::updateMoveStatusFile(std::string_view siteID, bool initiated) {
  if (!moveSiteConfig) moveSiteConfig = loadMoveSiteRecord(std::make_shared<config::MoveSiteConfig>());
  // The writer sets the record's two fields before it writes; a failed write leaves the record set in memory.
  (void)config::UpdateMoveSiteToConfig(moveSiteConfig.get(), config::MoveSiteFilePath(*config), siteID, initiated);
  moveSiteConfig = loadMoveSiteRecord(moveSiteConfig);
}

std::shared_ptr<config::MoveSiteConfig> lumarcManager::loadMoveSiteRecord(
    std::shared_ptr<config::MoveSiteConfig> fallback) const {
  auto& records = config::Records();
  if (!records.moveSiteConfig && !config::ReadMoveSiteFromJSON(config::MoveSiteFilePath(*config))) {
    records.moveSiteConfig = std::move(fallback);
  }
  return records.moveSiteConfig;
}

}  // namespace lumarcmanager
