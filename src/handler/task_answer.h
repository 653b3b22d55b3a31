#pragma once

#include <string>
#include <string_view>

#include "handler/handler.h"
#include "protocol/message.h"

namespace handler {

inline constexpr std::string_view kActionSuccess = "success";
inline constexpr std::string_view kActionFailure = "failure";

// One task outcome as the agent sees it.
struct Outcome {
  std::string Action;
  std::string_view ActionStatus;
  std::string StatusDescription;
  std::string LegacyRegID;  // empty on the outcomes that report no id
};

// Builds the status notification of the outcome and returns it as the task's response.
protocol::Response answer(const handler& h, std::string_view transactionID, Outcome outcome);

}  // namespace handler
