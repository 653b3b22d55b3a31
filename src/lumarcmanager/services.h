#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"

// Control of the legacy agent's services through systemctl, and the growing
// waits between the retries of the regeneration.
namespace lumarcmanager {

// Blocks the task for the given time; a negative time returns at once. Tests put a recorder in its place.
inline std::function<void(std::chrono::seconds duration)> sleepFor = [](std::chrono::seconds duration) {
  std::this_thread::sleep_for(duration);
};

// The service whose command failed first, and why.
struct ServiceFailure {
  std::string Name;
  base::Error Err;
};

// Runs "systemctl stop <name>" for each service in order; returns the first failure, leaving the rest alone.
std::optional<ServiceFailure> stopSystemctlServices(const std::vector<std::string>& services);

// Runs "systemctl enable <name>" for each service in order; returns the first failure, leaving the rest alone.
std::optional<ServiceFailure> enableSystemctlServices(const std::vector<std::string>& services);

// Runs "systemctl start <name>" for each service in order; returns the first failure, leaving the rest alone.
std::optional<ServiceFailure> StartSystemctlServices(const std::vector<std::string>& services);

// Called after a failed attempt that will be retried, before the wait.
using RetryNotice = std::function<void(std::int64_t waitSeconds, int attemptIndex, const base::Error& error)>;

// Runs `attempt` for the indexes 0 to `retryCount` until it succeeds, waiting 2 seconds after the first
// failure and `factor` times the previous wait after each later one. Returns the last attempt's error
// when none succeeded; a negative count runs no attempt and succeeds.
base::Status RetryWithGrowingWaits(int retryCount, int factor, const std::function<base::Status()>& attempt,
                                   const RetryNotice& beforeWait);

}  // namespace lumarcmanager
