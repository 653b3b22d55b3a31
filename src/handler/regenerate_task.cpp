/*
 * Regenerates the registration id of a cloned machine. Both task entry points read the endpoint id
 * and proxy from request headers and pass them to Regenerate. Regenerate reads the current id,
 * asks the manager to regenerate, reads the id again and reports the outcome as a reGenerateRegID
 * notification; a failure also returns an error beside it. The forced task differs only in its
 * failure text, in appending the current Unix seconds to the endpoint id, and in logging its start
 * before decoding the proxy.
 */
#include <chrono>
#include <string>

#include "format/format.h"
#include "handler/request_headers.h"
#include "handler/task_answer.h"
#include "handler/task_handlers.h"
#include "lumarcmanager/lumarc_manager.h"
#include "utils/credentials.h"

namespace handler {
namespace {

constexpr std::string_view kRegenerateAction = "reGenerateRegID";
// Each pattern holds one %v, which patternFailure fills with the error.
constexpr std::string_view kRegeneratePattern = "Failed to generate new regid for clone machine: %v";
constexpr std::string_view kForceRegeneratePattern = "Failed to generate force new RegID machine: %v";

protocol::RouteResult regenerateAnswer(const handler& h, std::string_view transactionID, std::string_view status,
                                       std::string description, std::string regID,
                                       std::optional<base::Error> error) {
  return {answer(h, transactionID,
                 {std::string(kRegenerateAction), status, std::move(description), std::move(regID)}),
          std::move(error)};
}

// Answers a failure whose text is the task's pattern filled with the error.
protocol::RouteResult patternFailure(const handler& h, std::string_view transactionID, std::string_view pattern,
                                     const base::Error& error) {
  // The same error fills the text and is returned, so the description and the returned error carry
  // the same detail.
  return regenerateAnswer(h, transactionID, kActionFailure, format::Sprintf(pattern, error), "", error);
}

}  // namespace

protocol::RouteResult Regenerate(const handler& h, std::string_view transactionID, std::string_view failurePattern,
                                 std::string_view endpointID, const utils::ProxySetting& proxy) {
  auto current = h.mgr->CheckPrerequisitesToInstallLumarc(transactionID);
  if (!current) {
    h.log->Error(transactionID, "ErrRegIdFetchFailed", "Failed to fetch existing RegId. Error: %v", current.error());
    return patternFailure(h, transactionID, failurePattern, current.error());
  }
  // A zero id means no registered agent, so the manager is never asked to regenerate.
  if (current->RegID == 0) {
    h.log->Error(transactionID, "ErrRegIdNotFound",
                 "Regid not found...no need to regenerate Regid for clone machine is %v", current->RegID);
    return regenerateAnswer(h, transactionID, kActionFailure, "Regid is empty...no need to regenerate Regid", "",
                            base::Error("regid not found...no need to regenerate Regid for clone machine"));
  }
  // The request's proxy is passed on; a failure here ends the task before the id is read again.
  if (auto regenerated = h.mgr->RegenerateRegID(transactionID, endpointID, &proxy); !regenerated) {
    h.log->Error(transactionID, "ErrRegenerateRegID", "Failed to regenerate RegId. Error: %v", regenerated.error());
    return patternFailure(h, transactionID, failurePattern, regenerated.error());
  }
  // The id is read again so the reported id is the one now stored.
  auto renewed = h.mgr->CheckPrerequisitesToInstallLumarc(transactionID);
  if (!renewed) {
    h.log->Error(transactionID, "ErrRegIdFetchFailed", "Failed to fetch RegId. Error: %v", renewed.error());
    return patternFailure(h, transactionID, failurePattern, renewed.error());
  }
  if (renewed->RegID != 0) {
    h.log->Info(transactionID, "Regid regenerated successfully...New RegID for clone machine is %v", renewed->RegID);
    // The id goes into LegacyRegID as decimal text, e.g. 1001 gives "1001".
    return regenerateAnswer(h, transactionID, kActionSuccess, "New RegID Generated Successfully for clone machine",
                            std::to_string(renewed->RegID), std::nullopt);
  }
  // A zero after regeneration is a failure whose message is both the description and the returned
  // error: "RegId is Invalid. DCRegId: 0".
  const base::Error invalid = format::Errorf("RegId is Invalid. DCRegId: %v", renewed->RegID);
  return regenerateAnswer(h, transactionID, kActionFailure, invalid.Message(), "", invalid);
}

protocol::RouteResult regenerateRegIDTask(const handler& h, protocol::Request& request) {
  const std::string transactionID = request.Headers.GetKeyValue(kRequestIdHeader);
  auto proxy = utils::ReadProxySettingsFromRequest(request.Headers.GetKeyValue(kProxyHeader));
  // A bad proxy header is answered before the start record is logged and before any manager call.
  if (!proxy) return patternFailure(h, transactionID, kRegeneratePattern, proxy.error());
  h.log->Info(transactionID, "Regid Regeneration handler started...");
  return Regenerate(h, transactionID, kRegeneratePattern, request.Headers.GetKeyValue(kEndpointHeader), *proxy);
}

protocol::RouteResult forceRegenerateRegIDTask(const handler& h, protocol::Request& request) {
  const std::string transactionID = request.Headers.GetKeyValue(kRequestIdHeader);
  h.log->Info(transactionID, "Regid Regeneration handler started...");
  // duration_cast truncates, so a clock at 1735787045.5 s gives 1735787045.
  const auto unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
  // E.g. endpoint "ep-9" gives "ep-9_1735787045"; a missing header gives "_1735787045".
  const std::string endpointID = format::Sprintf("%s_%d", request.Headers.GetKeyValue(kEndpointHeader), unixSeconds);
  auto proxy = utils::ReadProxySettingsFromRequest(request.Headers.GetKeyValue(kProxyHeader));
  // Unlike regenerateRegIDTask, the start record is already logged when the proxy fails.
  if (!proxy) return patternFailure(h, transactionID, kForceRegeneratePattern, proxy.error());
  return Regenerate(h, transactionID, kForceRegeneratePattern, endpointID, *proxy);
}

}  // namespace handler
