/*
 * Handles the move-agent task. It reads a destination site id from a base64-encoded JSON body,
 * asks the agent manager to move the agent there, and answers with a success or failure
 * notification. getSiteFromTaskInput turns every body problem into an empty site instead of
 * stopping, so the manager is always called and its result decides the outcome.
 */
#include <string>

#include "codec/base64.h"
#include "config/records.h"
#include "format/format.h"
#include "handler/request_headers.h"
#include "handler/task_answer.h"
#include "handler/task_handlers.h"
#include "lumarcmanager/lumarc_manager.h"

namespace handler {

base::Status decodeFromBase64(TaskInput& target, std::string_view text) {
  // Skipping line breaks lets text wrapped at 76 characters with CRLF decode the same as unbroken
  // base64.
  auto decoded = codec::DecodeBase64(text, codec::LineBreaks::Skip);
  if (!decoded) return decoded.error();
  // A JSON number instead of an object fails here, and the test shows that text after the object
  // does not stop the site from being read.
  return json::DecodeText(*decoded, target, "TaskInput");
}

std::string getSiteFromTaskInput(const handler& h, std::string_view transactionID,
                                 const protocol::Request& request) {
  if (!request.HasBody) {
    h.log->Error(transactionID, "moveAgent", "getTaskInput failed as no request body was present");
    return "";
  }
  // Reached only when a body is flagged present but is empty; it returns the empty site without
  // logging.
  if (request.Body.empty()) return "";
  TaskInput input;
  if (auto decoded = decodeFromBase64(input, request.Body); !decoded) {
    h.log->Error(transactionID, "moveAgent", "decodeerror %v", decoded.error());
    return "";
  }
  // This is also logged when the decoded object has no dest_site_id, and then the site is empty.
  h.log->Info(transactionID, "Site Id Updated %s", input.DestSiteId);
  return input.DestSiteId;
}

// A move without a destination still goes to the manager, which refuses a blank site.
protocol::RouteResult moveAgentTask(const handler& h, protocol::Request& request) {
  const std::string transactionID = request.Headers.GetKeyValue(kRequestIdHeader);
  const std::string endpointID = request.Headers.GetKeyValue(kEndpointHeader);
  const std::string site = getSiteFromTaskInput(h, transactionID, request);
  h.log->Info(transactionID, "Destination site id: %s", site);

  // No proxy is passed for a move.
  auto moved = h.mgr->UpdateSiteID(transactionID, endpointID, site, nullptr);
  // This runs after UpdateSiteID, whether the move worked or failed, so a move-site file the
  // manager wrote during the call is read; the test then finds it in config::Records(). The read's
  // result is discarded.
  if (!h.moveSiteConfig) (void)config::ReadMoveSiteFromJSON(config::MoveSiteFilePath(*h.cfg));
  if (!moved) {
    h.log->Error(transactionID, "moveAgent", "Failed to move agent with Error: %v", moved.error());
    // A failure returns both the notification and the manager's error.
    return {answer(h, transactionID,
                   {"moveAgent", kActionFailure, format::Sprintf("Failed to move agent with err: %v", moved.error()),
                    ""}),
            moved.error()};
  }
  h.log->Info(transactionID, "Agent was moved successfully to site %s", site);
  return {answer(h, transactionID,
                 {"moveAgent", kActionSuccess, format::Sprintf("Successfully moved agent to site %s", site), ""}),
          std::nullopt};
}

}  // namespace handler
