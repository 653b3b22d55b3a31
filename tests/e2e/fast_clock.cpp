// Preloaded into the plug-in by a test (LD_PRELOAD): the monotonic clocks run PROVKIT_CLOCK_SPEED times
// faster, so an HTTP time-out configured in minutes passes in about a second. The wall clock is untouched.
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdlib>

namespace {

using ClockGetTime = int (*)(clockid_t, timespec*);

constexpr long long kNanosecondsPerSecond = 1000000000LL;
constexpr int kClockSlots = 16;

long long speed() {
  static const long long factor = [] {
    const char* text = std::getenv("PROVKIT_CLOCK_SPEED");
    const long long value = text != nullptr ? std::atoll(text) : 1;
    return value > 0 ? value : 1;
  }();
  return factor;
}

bool isMonotonic(clockid_t id) {
  return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE || id == CLOCK_BOOTTIME;
}

// The first reading of each clock: time runs faster from there on, so readings never go back.
std::atomic<long long> firstReading[kClockSlots];

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* time) {
  static const auto real = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int result = real(id, time);
  if (result != 0 || !isMonotonic(id) || id < 0 || id >= kClockSlots) return result;
  const long long now = time->tv_sec * kNanosecondsPerSecond + time->tv_nsec;
  long long first = 0;
  // The first caller sets the origin; a later one gets it loaded into `first`.
  if (firstReading[id].compare_exchange_strong(first, now)) first = now;
  const long long fast = first + (now > first ? now - first : 0) * speed();
  time->tv_sec = fast / kNanosecondsPerSecond;
  time->tv_nsec = fast % kNanosecondsPerSecond;
  return result;
}
