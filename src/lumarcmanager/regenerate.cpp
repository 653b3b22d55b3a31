/*
 * Registers a cloned machine afresh, choosing the way by whether the installed agent's file
 * exists. Without it, the plug-in file and its backup get the endpoint id, and a web post
 * registers. With it, the legacy services are stopped, the installed ini and the device list are
 * cleared of cloned ids, and the help-desk tool runs with retries before the services are enabled
 * and started. Each step returns its error at once, so later steps do not run. Success returns 0
 * either way.
 */
#include "format/format.h"
#include "logger/process_identity.h"
#include "lumarcmanager/effects.h"
#include "lumarcmanager/lumarc_manager_impl.h"
#include "lumarcmanager/services.h"
#include "utils/ini_accessors.h"

namespace lumarcmanager {
namespace {

// The names to stop carry ".service" and the names to enable do not; starting is left to
// startLegacyServices.
const std::vector<std::string> kServicesToStop = {"LumarcSRVACTL.service", "LumarcScheduler.service"};
const std::vector<std::string> kServicesToEnable = {"LumarcSRVACTL", "LumarcScheduler"};
constexpr std::string_view kDeviceList = "Configuration/DeviceList.ini";
constexpr std::string_view kHelpDesk = "QRXHelpDesk";
constexpr std::string_view kRegisterAgent = "/registeragent";

}  // namespace

// The installed agent registers itself through its own tool; without it the plug-in registers by web post.
base::Result<std::uint64_t> lumarcManager::RegenerateRegID(std::string_view transactionID,
                                                           std::string_view endpointID,
                                                           const utils::ProxySetting* proxy) {
  if (isAbsent(installedFile())) return regenerateRegIDWithWebpost(transactionID, endpointID, proxy);
  return regenerateRegIDWithLegacyServices(transactionID, endpointID);
}

base::Result<std::uint64_t> lumarcManager::regenerateRegIDWithWebpost(std::string_view transactionID,
                                                                      std::string_view endpointID,
                                                                      const utils::ProxySetting* proxy) {
  // Absent files are skipped. The first failed update returns before any web post, but a file
  // updated before it stays changed.
  for (const std::string& path : {pluginFile(), pluginBackup()}) {
    if (isAbsent(path)) continue;
    if (auto updated = utils::UpdateRegisterID(path, endpointID); !updated) {
      return format::Errorf("failed to update %s with error: %v", path, updated.error());
    }
  }
  // Only the post's success matters here; 0 is returned whatever id it produced.
  if (auto regID = GenerateRegIDWithWebPost(transactionID, endpointID, proxy); !regID) return regID.error();
  return std::uint64_t{0};
}

// The services stay down from the stop until the start; a failure in between leaves them stopped.
base::Result<std::uint64_t> lumarcManager::regenerateRegIDWithLegacyServices(std::string_view transactionID,
                                                                             std::string_view endpointID) {
  log->Info(transactionID, "Stopping Legacy Services : ", kServicesToStop);
  // A failed stop is returned with the failing service's name and error. The tests show that
  // nothing after the first failure is stopped, and no file is edited.
  if (auto failure = stopSystemctlServices(kServicesToStop)) {
    return format::Errorf("failed to stop service %s with err: %v", failure->Name, failure->Err);
  }
  sleepFor(std::chrono::seconds(config->StopProcessSleepInSeconds));

  // CleanPath joins the installation directory and the relative device-list path into one
  // normalised path.
  const std::string deviceList =
      logger::util::CleanPath(config->LumarcInstallationDirLinux + "/" + std::string(kDeviceList));
  if (auto updated = updateLegacyConfigsForMigration(transactionID, endpointID, installedFile(), deviceList);
      !updated) {
    return updated.error();
  }

  log->Info(transactionID, "Started Invoking QRXHelpDesk to generate new RegID");
  const int retryCount = config->QRXHelpDeskRetryCount;
  // Each failed run is logged with its wait and index before the next try. For example, a count of
  // 2 with a delay of 3 runs the tool up to three times, waiting 2 and then 6 seconds. The tests
  // show that a negative count runs the tool no times and counts as success.
  auto invoked = RetryWithGrowingWaits(
      retryCount, config->QRXHelpDeskRetryDelayInSeconds, [&] { return invokeQRXHelpDesk(transactionID); },
      [&](std::int64_t wait, int index, const base::Error&) {
        log->Error(transactionID, "ErrQRXHelpDekFailed", "Failed Qrxhelp desk. retrying after %v seconds retrycount %v",
                   wait, index);
      });
  if (!invoked) return format::Errorf("failed to invoke qrx helpdesk : after %v retries", retryCount);
  log->Info(transactionID, "QRXHelpDesk invoked successfully to regenerate RegID for clone machine");
  sleepFor(std::chrono::seconds(config->QRXHelpDeskSleepInSeconds));

  // A failed enable returns with the services still stopped.
  if (auto failure = enableSystemctlServices(kServicesToEnable)) {
    return format::Errorf("failed to enable %s with err: %v", failure->Name, failure->Err);
  }
  // Start failures are retried inside startLegacyServices, and its error is returned unchanged.
  if (auto started = startLegacyServices(transactionID); !started) return started.error();
  return std::uint64_t{0};
}

// Clears the cloned ids so that the help-desk tool registers the machine afresh.
base::Status lumarcManager::updateLegacyConfigsForMigration(std::string_view transactionID,
                                                            std::string_view endpointID, const std::string& iniPath,
                                                            const std::string& deviceListPath) {
  log->Info(transactionID, "Updating LumarcMobile.ini file at ", iniPath);
  // UpdateRegisterID gives back the machine name, which picks the device-list section to clear.
  auto machineName = utils::UpdateRegisterID(iniPath, endpointID);
  if (!machineName) return format::Errorf("failed to update LumarcMobile.ini file: %v", machineName.error());
  log->Info(transactionID, "Successfully updated LumarcMobile.ini file");

  log->Info(transactionID, "Updating DeviceList.ini file at ", deviceListPath);
  // Sets that section's RegID to empty; the tests show that a missing section is added.
  if (auto updated = utils::UpdateDeviceListRegID(deviceListPath, *machineName, ""); !updated) {
    return format::Errorf("failed to update DeviceList.ini file: %v", updated.error());
  }
  log->Info(transactionID, "Successfully updated DeviceList.ini file");
  return base::Ok();
}

base::Status lumarcManager::invokeQRXHelpDesk(std::string_view transactionID) {
  const std::string tool = logger::util::CleanPath(config->LumarcInstallationDirLinux + "/" + std::string(kHelpDesk));
  // The tool runs with the single argument "/registeragent". The error is returned so that the
  // retry loop sees the failure.
  if (auto ran = runCommand(tool, {std::string(kRegisterAgent)}); !ran) {
    log->Error(transactionID, "ErrFailedToProcess", "failed to invoke %s with err: %v", tool, ran.error());
    return ran;
  }
  log->Debug(transactionID, "Invoked qrxhelpdesk from path : %v ", tool);
  return base::Ok();
}

}  // namespace lumarcmanager
