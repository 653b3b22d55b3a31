#include "handler/tasks.h"

#include <string>

#include "format/format.h"
#include "handler/handler.h"

namespace handler {
namespace {

// Answers every request of a task that this build does not carry with a failure notification.
TaskHandler notAvailable(std::string action, std::string task) {
  return [action = std::move(action), task = std::move(task)](const handler& h,
                                                              protocol::Request& request) -> protocol::RouteResult {
    const std::string description = format::Sprintf("%s task is not available", task);
    SetupInstallNotification notification;
    notification.Action = action;
    notification.ActionStatus = "failure";
    notification.StatusDescription = description;
    return {h.createStatusResponse(request.Headers.GetKeyValue("X-Request-Id"), std::move(notification)),
            base::Error(description)};
  };
}

}  // namespace

TaskTable Tasks() {
  return {
      notAvailable("install", "install"),
      notAvailable("uninstall", "uninstall"),
      notAvailable("reGenerateRegID", "regenerate registration id"),
      notAvailable("reGenerateRegID", "force regenerate registration id"),
      notAvailable("moveAgent", "move agent"),
  };
}

}  // namespace handler
