#pragma once

#include <functional>

#include "base/result.h"

namespace sandbox {

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts
// later, so that only ServeUntilStopSignal's waiter receives them. Call first in main.
void BlockStopSignals();

// Runs `serve` on the calling thread; on SIGINT or SIGTERM calls `stop` until
// `serve` has returned (a signal may arrive before serving has begun). Returns
// what `serve` returned.
base::Status ServeUntilStopSignal(const std::function<base::Status()>& serve, const std::function<void()>& stop);

}  // namespace sandbox
