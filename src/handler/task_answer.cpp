/*
 * Turns a task outcome into its status response by copying the four outcome fields into a
 * notification and leaving the rest to createStatusResponse.
 */
#include "handler/task_answer.h"

#include <utility>

namespace handler {

protocol::Response answer(const handler& h, std::string_view transactionID, Outcome outcome) {
  SetupInstallNotification notification;
  notification.Action = std::move(outcome.Action);
  notification.ActionStatus = outcome.ActionStatus;
  notification.StatusDescription = std::move(outcome.StatusDescription);
  notification.LegacyRegID = std::move(outcome.LegacyRegID);
  return h.createStatusResponse(transactionID, std::move(notification));
}

}  // namespace handler
