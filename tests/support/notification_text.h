#pragma once

#include <string>

// The bytes of a status notification as the agent receives them, for tests
// that compare the plug-in's whole answer.
namespace testsupport {

// What varies between notifications.
struct ExpectedNotification {
  std::string requestID;    // the X-Request-Id header
  std::string action;       // "reGenerateRegID" names the notification too; any other action is an install's
  std::string status;       // "success" or "failure"
  std::string description;  // the statusDescription text, escaped here as the plug-in escapes it
  std::string regID;        // LegacyRegID; the member is left out when empty
  std::string timestamp;    // the agentTimestampUTC text
};

// Returns a JSON string literal as the plug-in writes it: "<", ">" and "&" escaped as well.
std::string JsonText(const std::string& text);

// Returns the whole output of a status notification: status line, headers and body.
std::string NotificationOutput(const ExpectedNotification& expected);

}  // namespace testsupport
