#pragma once

#include <functional>

#include "protocol/message.h"

namespace handler {

struct handler;

// Serves one route's request with the handler record copied when the routes were built.
using TaskHandler = std::function<protocol::RouteResult(const handler& h, protocol::Request& request)>;

// The task handler of each route, in the order the routes are registered.
struct TaskTable {
  TaskHandler InstallLumarc;
  TaskHandler UnInstallLumarc;
  TaskHandler RegenerateRegID;
  TaskHandler ForceRegenerateRegID;
  TaskHandler MoveAgent;
};

// Returns the task handlers of this build.
TaskTable Tasks();

}  // namespace handler
