/*
 * Drives the legacy services through systemctl and retries failing work with growing waits.
 * controlServices applies one systemctl verb to each service in list order and stops at the first
 * failure. RetryWithGrowingWaits repeats an attempt and sleeps through sleepFor between tries.
 * startLegacyServices joins the two: each service in kServicesToStart gets its own retry loop, and
 * the loop stops at the first service whose retries run out.
 */
#include "lumarcmanager/services.h"

#include <limits>

#include "format/format.h"
#include "lumarcmanager/effects.h"
#include "lumarcmanager/lumarc_manager_impl.h"

namespace lumarcmanager {
namespace {

// Started one at a time, each with its own retries, in this order.
const std::vector<std::string> kServicesToStart = {"LumarcSRVACTL.service", "LumarcScheduler.service"};
constexpr std::int64_t kFirstWaitSeconds = 2;

// An empty list runs nothing and reports no failure.
std::optional<ServiceFailure> controlServices(const std::string& verb, const std::vector<std::string>& services) {
  for (const std::string& name : services) {
    if (auto status = runCommand("systemctl", {verb, name}); !status) return ServiceFailure{name, status.error()};
  }
  return std::nullopt;
}

// The wait grows without wrapping around: a product too large for 64 bits stays at the limit.
std::int64_t nextWait(std::int64_t wait, int factor) {
  std::int64_t next = 0;
  if (!__builtin_mul_overflow(wait, static_cast<std::int64_t>(factor), &next)) return next;
  // On overflow, the sign of the true product decides the clamp. For a wait of 2^62 and a factor
  // of 4 both are positive, so the result is the maximum; if exactly one of them is negative, the
  // result is the minimum.
  return (wait < 0) != (factor < 0) ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

std::optional<ServiceFailure> stopSystemctlServices(const std::vector<std::string>& services) {
  return controlServices("stop", services);
}

std::optional<ServiceFailure> enableSystemctlServices(const std::vector<std::string>& services) {
  return controlServices("enable", services);
}

std::optional<ServiceFailure> StartSystemctlServices(const std::vector<std::string>& services) {
  return controlServices("start", services);
}

base::Status RetryWithGrowingWaits(int retryCount, int factor, const std::function<base::Status()>& attempt,
                                   const RetryNotice& beforeWait) {
  std::int64_t wait = kFirstWaitSeconds;
  // Runs retryCount + 1 attempts. With retryCount 2 and factor 3, the waits are 2 and then 6
  // seconds, and the third failure is returned without sleeping.
  for (int index = 0; index <= retryCount; ++index) {
    auto status = attempt();
    if (status || index == retryCount) return status;
    beforeWait(wait, index, status.error());
    sleepFor(std::chrono::seconds(wait));
    wait = nextWait(wait, factor);
  }
  // Reached only when retryCount is negative, because every pass of the loop returns on success or
  // on the last index.
  return base::Ok();
}

base::Status lumarcManager::startLegacyServices(std::string_view transactionID) {
  for (const std::string& name : kServicesToStart) {
    // The configured delay value is used as the growth factor; the first wait is always
    // kFirstWaitSeconds.
    auto started = RetryWithGrowingWaits(
        config->LegacyServicesRegisterRetryCount, config->LegacyServicesRegisterRetryDelayInSeconds,
        [&]() -> base::Status {
          if (auto failure = StartSystemctlServices({name})) return failure->Err;
          return base::Ok();
        },
        [&](std::int64_t wait, int index, const base::Error&) {
          log->Error(transactionID, "ErrFailedtoStartLegacyService",
                     "Failed starting legacy services. retrying after %v seconds retrycount %v", wait, index);
        });
    // A service that never starts ends the loop, so the services after it are not started.
    if (!started) return format::Errorf("failed to start service %s with err: %v", name, started.error());
  }
  return base::Ok();
}

}  // namespace lumarcmanager
