/*
 * Builds the task table, giving each route's handler in the table's field order.
 */
#include "handler/tasks.h"

#include "handler/task_handlers.h"

namespace handler {

TaskTable Tasks() {
  return {installTask, uninstallTask, regenerateRegIDTask, forceRegenerateRegIDTask, moveAgentTask};
}

}  // namespace handler
