/*
 * Builds the exact bytes a test expects from a status notification: an HTTP response whose headers
 * and JSON body come from an ExpectedNotification. The description passes through JsonText so that
 * its escaping matches the plug-in's.
 */
#include "support/notification_text.h"

#include <nlohmann/json.hpp>

namespace testsupport {

std::string JsonText(const std::string& text) {
  std::string out;
  for (char c : nlohmann::json(text).dump()) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

std::string NotificationOutput(const ExpectedNotification& expected) {
  // Only the action "reGenerateRegID" keeps its own name in the headers, name and type; every
  // other action is reported as agentInstallNotification.
  const std::string name = expected.action == "reGenerateRegID" ? "reGenerateRegID" : "agentInstallNotification";
  return "HTTP/1.1 200 OK\r\n"
         "Connection: close\r\n"
         "Content-Type: text/json\r\n"
         "Velvane-Platform-Message: true\r\n"
         "Velvane-Plugin-Broker-Path: /" + name + "\r\n"
         "Velvane-Plugin-Force-Send: true\r\n"
         "Velvane-Plugin-Path: /" + name + "\r\n"
         "Velvane-Plugin-Persist-Data: false\r\n"
         "X-Request-Id: " + expected.requestID + "\r\n"
         "\r\n"
         "{\n"
         "   \"createdBy\": \"/agent/plugin/provkit-plugin\",\n"
         "   \"name\": \"" + name + "\",\n"
         "   \"type\": \"" + name + "\",\n"
         "   \"ProductName\": \"LumarcLegacyAgent\",\n"
         "   \"action\": \"" + expected.action + "\",\n"
         "   \"actionStatus\": \"" + expected.status + "\",\n"
         "   \"statusDescription\": " + JsonText(expected.description) + ",\n" +
         (expected.regID.empty() ? "" : "   \"LegacyRegID\": \"" + expected.regID + "\",\n") +
         "   \"agentTimestampUTC\": \"" + expected.timestamp + "\",\n"
         "   \"dcTimestampUTC\": \"0001-01-01T00:00:00Z\"\n"
         "}\n";
}

}  // namespace testsupport
