/*
 * Lets a server stop on SIGINT or SIGTERM without a signal handler. The signals stay blocked, and
 * a waiter thread takes them with sigwait, then calls `stop` until `serve` has returned.
 */
#include "stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace sandbox {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

base::Status ServeUntilStopSignal(const std::function<base::Status()>& serve, const std::function<void()>& stop) {
  std::atomic<bool> served{false};
  std::thread waiter([&] {
    const sigset_t set = StopSignals();
    int signal = 0;
    sigwait(&set, &signal);
    // `stop` is retried every 20 ms because a signal can come before serving has begun, and one
    // early call would then be lost.
    while (!served) {
      stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  auto status = serve();
  served = true;
  // Wakes the waiter when serving ended without a signal.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return status;
}

}  // namespace sandbox
