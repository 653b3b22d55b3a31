/*
 * Encodes the status notification as a JSON object with keys in a fixed order. Optional text
 * fields are left out when empty, and both timestamps are rendered as RFC 3339 UTC text.
 */
#include "handler/notification.h"

#include "logger/clock.h"

namespace handler {

void SetupInstallNotification::Encode(json::ObjectWriter& w) const {
  w.Field("createdBy", CreatedBy, json::Empty::Omit);
  w.Field("name", Name);
  w.Field("type", Type);
  w.Field("ProductName", ProductName);
  w.Field("action", Action);
  w.Field("actionStatus", ActionStatus);
  w.Field("statusDescription", StatusDescription);
  w.Field("LegacyRegID", LegacyRegID, json::Empty::Omit);
  w.Field("agentTimestampUTC", json::Value(UTCText(AgentTimestampUTC)));
  w.Field("dcTimestampUTC", json::Value(UTCText(DCTimestampUTC)));
  w.Field("currentMD5", CurrentMD5, json::Empty::Omit);
  w.Field("oldMD5", OldMD5, json::Empty::Omit);
}

std::string NotificationName(const std::string& action) {
  // The match is exact and case-sensitive, so "regenerateregid" gets the install name.
  return action == "reGenerateRegID" ? "reGenerateRegID" : "agentInstallNotification";
}

std::string UTCText(std::optional<TimePoint> time) {
  if (!time) return "0001-01-01T00:00:00Z";
  std::string out;
  logger::AppendRFC3339(out, *time);
  return out;
}

}  // namespace handler
