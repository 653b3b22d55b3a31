/*
 * Builds the status response every task returns. It fills the notification's fixed fields and
 * timestamp, sets the routing headers from the notification name, and serializes the notification
 * as the body.
 */
#include <string>
#include <utility>

#include "handler/handler.h"
#include "json/encode.h"

namespace handler {

protocol::Response handler::createStatusResponse(std::string_view transactionID,
                                                 SetupInstallNotification notification) const {
  // These overwrite whatever the caller set, so callers supply only action, status, description
  // and id.
  notification.CreatedBy = "/agent/plugin/provkit-plugin";
  const std::string name = NotificationName(notification.Action);
  notification.Name = name;
  notification.Type = name;
  notification.ProductName = "LumarcLegacyAgent";
  // The timestamp comes from the replaceable clock, so tests can fix it.
  notification.AgentTimestampUTC = now();

  protocol::Response response;
  response.Status = 200;
  response.TransactionID = transactionID;
  response.Headers.SetKeyValue("Content-Type", "text/json");
  response.Headers.SetKeyValue("Velvane-Plugin-Broker-Path", "/" + name);
  response.Headers.SetKeyValue("Velvane-Plugin-Path", "/" + name);
  response.Headers.SetKeyValue("X-Request-Id", std::string(transactionID));
  response.Headers.SetKeyValue("Velvane-Plugin-Persist-Data", "false");
  response.Headers.SetKeyValue("Velvane-Plugin-Force-Send", "true");
  response.Headers.SetKeyValue("Velvane-Platform-Message", "true");

  auto body = json::WriteByteStream(notification);
  if (!body) {
    log->Error(transactionID, "Unable-To-Parse-Data", "Serialization error, Error : %v", body.error());
    // On a serialization error the response still goes out with status 200 and its headers, but no
    // body.
    return response;
  }
  response.Body = std::move(*body);
  log->Info(transactionID, "Sending response %s", *response.Body);
  return response;
}

}  // namespace handler
