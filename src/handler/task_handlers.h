#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/decode.h"
#include "protocol/message.h"
#include "utils/proxy_setting.h"

namespace handler {

struct handler;

// Makes sure the legacy agent is installed and registered, completing a pending site move first.
protocol::RouteResult installTask(const handler& h, protocol::Request& request);

// Removes the legacy agent with the proxy decoded from the request's own header.
protocol::RouteResult uninstallTask(const handler& h, protocol::Request& request);

// Gives a cloned machine a registration id of its own under the request's endpoint id.
protocol::RouteResult regenerateRegIDTask(const handler& h, protocol::Request& request);

// Like regenerateRegIDTask, with the current Unix time appended to the endpoint id so that it
// differs from every earlier one.
protocol::RouteResult forceRegenerateRegIDTask(const handler& h, protocol::Request& request);

// Moves the legacy agent to the site named in the request body.
protocol::RouteResult moveAgentTask(const handler& h, protocol::Request& request);

// Regenerates the registration id and reports it; `failurePattern` holds one %v for the error.
protocol::RouteResult Regenerate(const handler& h, std::string_view transactionID, std::string_view failurePattern,
                                 std::string_view endpointID, const utils::ProxySetting& proxy);

// The move task's body, after base64 and JSON decoding.
struct TaskInput {
  std::string DestSiteId;

  void Decode(json::ObjectReader& r) { r.Field("dest_site_id", DestSiteId); }
};

// Returns the destination site id of a move request; empty when the body is missing, empty or undecodable.
std::string getSiteFromTaskInput(const handler& h, std::string_view transactionID,
                                 const protocol::Request& request);

// Decodes base64 text (line breaks skipped) and then the first JSON value in it into `target`.
base::Status decodeFromBase64(TaskInput& target, std::string_view text);

}  // namespace handler
