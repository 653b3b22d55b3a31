#pragma once

#include <chrono>
#include <string>

#include "logger/cleanup.h"
#include "logger/clock.h"
#include "logger/logger.h"

namespace logger::testing {

// Returns a registry name no other test of this process uses.
inline std::string UniqueName(std::string_view prefix) {
  static int counter = 0;
  return std::string(prefix) + "-" + std::to_string(++counter);
}

// 2024-03-05T07:08:09.012345678Z, the time of the record examples.
inline Clock::time_point ExampleTime() {
  using namespace std::chrono;
  return Clock::time_point(sys_days(year(2024) / 3 / 5)) + hours(7) + minutes(8) + seconds(9) + nanoseconds(12345678);
}

// Fixes the clock at `time` (movable with Advance) and the host name at "node1"
// for one test; waits for background clean-up before putting the real ones back.
class FixedEffects {
 public:
  explicit FixedEffects(Clock::time_point time = ExampleTime()) : time_(time) {
    now = [this] { return time_; };
    lookupHostname = [](std::string_view) { return std::string("node1"); };
  }
  ~FixedEffects() {
    WaitForCleanUp();
    now = saved_now_;
    lookupHostname = saved_host_;
    compressFile = saved_compress_;
  }
  FixedEffects(const FixedEffects&) = delete;
  FixedEffects& operator=(const FixedEffects&) = delete;

  void Advance(Clock::duration by) { time_ += by; }

 private:
  Clock::time_point time_;
  decltype(now) saved_now_ = now;
  decltype(lookupHostname) saved_host_ = lookupHostname;
  decltype(compressFile) saved_compress_ = compressFile;
};

}  // namespace logger::testing
