#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "json/encode.h"

namespace handler {

using TimePoint = std::chrono::system_clock::time_point;

// Returns the current time; tests replace it to fix the notification's time stamp.
inline std::function<TimePoint()> now = [] { return std::chrono::system_clock::now(); };

// The status notification: how every task outcome, failure included, reaches the agent.
struct SetupInstallNotification {
  std::string CreatedBy;  // omitted when empty
  std::string Name;
  std::string Type;
  std::string ProductName;
  std::string Action;
  std::string ActionStatus;
  std::string StatusDescription;
  std::string LegacyRegID;  // omitted when empty
  std::optional<TimePoint> AgentTimestampUTC;  // none is the zero time
  std::optional<TimePoint> DCTimestampUTC;     // never set, so always the zero time
  std::string CurrentMD5;  // omitted when empty
  std::string OldMD5;      // omitted when empty

  void Encode(json::ObjectWriter& w) const;
};

// Returns the notification name of an action: "reGenerateRegID" for that
// action exactly, "agentInstallNotification" for every other.
std::string NotificationName(const std::string& action);

// Returns an RFC 3339 UTC text with up to nine fractional digits; none is the zero time.
std::string UTCText(std::optional<TimePoint> time);

}  // namespace handler
