/*
 * Serves the uninstall route. It reads the transaction id and the base64 proxy header, decodes the
 * proxy JSON, asks the manager to uninstall, and answers with a success or failure notification. A
 * header that fails base64 or JSON decoding stops before the manager is called, and is answered as
 * an install failure. A failure from the manager is logged and answered as an uninstall failure.
 * Each path returns the answer together with its error, or with no error on success.
 */
#include <string>

#include "codec/base64.h"
#include "format/format.h"
#include "handler/request_headers.h"
#include "handler/task_answer.h"
#include "handler/task_handlers.h"
#include "json/decode.h"
#include "lumarcmanager/lumarc_manager.h"
#include "utils/credentials.h"

namespace handler {
namespace {

// Its proxy failures are reported under the install action, as the agent has always received them.
protocol::RouteResult proxyFailure(const handler& h, std::string_view transactionID, std::string_view pattern,
                                   const base::Error& error) {
  // The error goes into the notification text through the pattern's %v, and unchanged into the
  // route result.
  return {answer(h, transactionID, {"install", kActionFailure, format::Sprintf(pattern, error), ""}), error};
}

}  // namespace

// Unlike the other tasks, an absent or blank proxy header is an error here, not "no proxy".
protocol::RouteResult uninstallTask(const handler& h, protocol::Request& request) {
  const std::string transactionID = request.Headers.GetKeyValue(kRequestIdHeader);
  // An absent header reads as empty text, which decodes as empty base64. The tests show that case
  // failing at the JSON step, not here.
  auto decoded = codec::DecodeBase64(request.Headers.GetKeyValue(kProxyHeader));
  if (!decoded) {
    return proxyFailure(h, transactionID, "Failed to decrypt base64 proxy setting with err: %v", decoded.error());
  }
  utils::ProxySetting proxy;
  if (auto status = json::DecodeText(*decoded, proxy, "ProxySetting"); !status) {
    // The parse error passes through WithoutQuotedInput before it is reported. The tests expect
    // only a position and a reason, and never the header's content.
    return proxyFailure(h, transactionID, "Failed to Unmarshal Proxy Details with err: %v",
                        utils::WithoutQuotedInput(status.error()));
  }

  h.log->Debug(transactionID, "Uninstalling Lumarc....");
  // The decoded proxy is passed even when its JSON is "{}". The tests record such a call as an
  // empty proxy.
  if (auto uninstalled = h.mgr->UninstallLumarc(transactionID, &proxy); !uninstalled) {
    h.log->Error(transactionID, "Failed-To-UnInstallLumarc", "Failed to uninstall Lumarc with error : %v",
                 uninstalled.error());
    // The manager's error text appears in the log line and in the notification, and it is returned
    // unchanged as the route's error.
    return {answer(h, transactionID,
                   {"uninstall", kActionFailure,
                    format::Sprintf("Failed to uninstall Lumarc with error : %v", uninstalled.error()), ""}),
            uninstalled.error()};
  }
  h.log->Info(transactionID, "Lumarc Uninstalled successfully!!");
  return {answer(h, transactionID, {"uninstall", kActionSuccess, "Lumarc Uninstalled successfully", ""}),
          std::nullopt};
}

}  // namespace handler
