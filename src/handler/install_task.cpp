#include <memory>
#include <optional>
#include <string>

#include "config/records.h"
#include "format/format.h"
#include "handler/request_headers.h"
#include "handler/task_answer.h"
#include "handler/task_handlers.h"
#include "utils/credentials.h"

namespace handler {
namespace {

constexpr std::string_view kInstall = "install";

// The inputs every step of the install task works with.
struct InstallInputs {
  std::string transactionID;
  std::string endpointID;
  std::string encryptedToken;
  utils::ProxySetting proxy;
};

// Returns the move-site record: the handler's, or the process-wide one loaded from its file; none when
// the file cannot be read.
std::shared_ptr<config::MoveSiteConfig> moveSiteRecord(const handler& h) {
  if (h.moveSiteConfig) return h.moveSiteConfig;
  auto loaded = config::ReadMoveSiteFromJSON(config::MoveSiteFilePath(*h.cfg));
  return loaded ? *loaded : nullptr;
}

// Finishes a site move that an earlier move task recorded but could not complete. Returns the task's
// answer when the move is done now; none when there is no pending move or it failed again.
std::optional<protocol::RouteResult> completePendingMove(const handler& h, const InstallInputs& in) {
  const auto record = moveSiteRecord(h);
  if (!record || !record->IsMoveSiteInitiated || record->MoveToSite.empty()) return std::nullopt;
  h.log->Info(in.transactionID, "start move agent task");
  h.log->Info(in.transactionID, "Check config values of moveagent cfg: IsMoveSiteInitiated %t MoveToSite %s",
              record->IsMoveSiteInitiated, record->MoveToSite);
  const std::string site = record->MoveToSite;
  if (auto moved = h.mgr->UpdateSiteID(in.transactionID, in.endpointID, site, &in.proxy); !moved) {
    h.log->Error(in.transactionID, "moveAgent", "failed now continue with normal process. Failed with error: %v",
                 moved.error());
    return std::nullopt;
  }
  // The move reset the process-wide record, which may have been replaced while moving.
  const auto after = config::Records().moveSiteConfig ? config::Records().moveSiteConfig : record;
  h.log->Info(in.transactionID, "updated config values IsMoveSiteInitiated: %v and SiteId:  %v",
              after->IsMoveSiteInitiated, after->MoveToSite);
  return protocol::RouteResult{
      answer(h, in.transactionID,
             {"moveAgent", kActionSuccess, format::Sprintf("Successfully moved agent to site %s", site), ""}),
      std::nullopt};
}

// Answers an outcome of the installation itself; `error` is what the dispatch logs beside it.
protocol::RouteResult installAnswer(const handler& h, const InstallInputs& in, std::string_view status,
                                    std::string description, std::string regID = "",
                                    std::optional<base::Error> error = std::nullopt) {
  return {answer(h, in.transactionID, {std::string(kInstall), status, std::move(description), std::move(regID)}),
          std::move(error)};
}

protocol::RouteResult installFailure(const handler& h, const InstallInputs& in, std::string description,
                                     base::Error error) {
  return installAnswer(h, in, kActionFailure, std::move(description), "", std::move(error));
}

protocol::RouteResult failedToInstall(const handler& h, const InstallInputs& in, const base::Error& error) {
  return installFailure(h, in, format::Sprintf("Failed to install Lumarc with err: %v", error), error);
}

// Restores or generates the legacy configuration and registers the machine unless it already is.
protocol::RouteResult installAndRegister(const handler& h, const InstallInputs& in) {
  auto token = utils::DecryptRegistrationToken(in.encryptedToken, h.cfg->RegistrationTokenKey);
  auto asserted = h.mgr->AssertLegacyConfigFile();
  // Either one is enough: the token generates the configuration, an existing one is restored.
  if (!token && !asserted) {
    const base::Error error = format::Errorf(
        "Failed to decrypt registration Token with err: %v and failed to assert legacy config file: %v",
        token.error(), asserted.error());
    return installFailure(h, in, error.Message(), error);
  }
  h.mgr->DeleteSetupFolder();

  auto state = h.mgr->CheckPrerequisitesToInstallLumarc(in.transactionID);
  if (!state) return failedToInstall(h, in, state.error());
  h.log->Debug(in.transactionID, "#DCRegID Found: %v", state->RegID);
  h.log->Debug(in.transactionID, "#NeedsCleanup: %v", state->NeedsCleanup);
  if (state->RegID != 0) {
    h.log->Info(in.transactionID, "Lumarc already Installed nothing to do ... exiting ");
    return installAnswer(h, in, kActionSuccess, "Lumarc already installed", std::to_string(state->RegID));
  }
  if (state->NeedsCleanup) {
    if (!h.cfg->UninstallLumarc) {
      h.log->Info(in.transactionID,
                  "Corrupted Lumarc installation found, Uninstalling Lumarc is not allowed. exiting ....");
      return installAnswer(h, in, kActionFailure,
                           "Corrupted Lumarc installation found, Uninstalling Lumarc is not allowed.");
    }
    if (auto uninstalled = h.mgr->UninstallLumarc(in.transactionID, &in.proxy); !uninstalled) {
      return failedToInstall(h, in, uninstalled.error());
    }
  }

  const std::string clearToken = token ? *token : std::string();
  if (auto installed = h.mgr->InstallLumarc(in.transactionID, clearToken, in.endpointID, &in.proxy); !installed) {
    return failedToInstall(h, in, installed.error());
  }
  h.log->Info(in.transactionID, "Lumarc Installed. Checking for DCRegId...");
  auto after = h.mgr->CheckPrerequisitesToInstallLumarc(in.transactionID);
  if (!after) h.log->Debug(in.transactionID, "Unable to read DCRegId after installation. Error: %v", after.error());
  if (after && after->RegID != 0) {
    return installAnswer(h, in, kActionSuccess, "Lumarc installed successfully", std::to_string(after->RegID));
  }
  return installAnswer(h, in, kActionFailure, "Lumarc installed but DCRegId not found");
}

}  // namespace

protocol::RouteResult installTask(const handler& h, protocol::Request& request) {
  InstallInputs in;
  in.transactionID = request.Headers.GetKeyValue(kRequestIdHeader);
  in.endpointID = request.Headers.GetKeyValue(kEndpointHeader);
  in.encryptedToken = request.Headers.GetKeyValue(kTokenHeader);

  auto proxy = utils::ReadProxySettingsFromRequest(request.Headers.GetKeyValue(kProxyHeader));
  if (!proxy) return installFailure(h, in, proxy.error().Message(), proxy.error());
  in.proxy = std::move(*proxy);

  if (auto moved = completePendingMove(h, in)) return std::move(*moved);

  h.log->Info(in.transactionID, "Lumarc Installation process started");
  protocol::RouteResult result = installAndRegister(h, in);
  h.log->Info(in.transactionID, "Terminating Lumarc Installation Utility");
  return result;
}

}  // namespace handler
