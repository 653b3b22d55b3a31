#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <httplib.h>

#include "base/result.h"
#include "page_faults.h"
#include "request_log.h"
#include "token_book.h"

namespace sandbox {

// What the sandbox answers and how it misbehaves.
struct SandboxSettings {
  TokenBook tokens;
  FaultPlan faults;
  std::uint64_t firstRegID = 1000;
  // A second base path the legacy pages are served under ("" for none), so a
  // primary and a secondary base URL can point at the same sandbox.
  std::string webpostPrefix;
};

// A loopback stand-in for the plug-in's peers: the agent service's token
// resource and the legacy servers' registration and uninstall pages.
class SandboxServer {
 public:
  SandboxServer(SandboxSettings settings, RequestLog& log);

  // Binds 127.0.0.1 on `port` (0 picks a free one) and returns the bound port.
  base::Result<int> Bind(int port);
  // Serves requests until Stop; returns an error when serving failed.
  base::Status Run();
  // Stops serving and cuts short any fault delay; safe from any thread, repeatable.
  void Stop();

 private:
  void Dispatch(const httplib::Request& request, httplib::Response& response);
  void Answer(Page page, const httplib::Request& request, httplib::Response& response);
  void AnswerTokens(const httplib::Request& request, httplib::Response& response) const;
  void AnswerRegister(const httplib::Request& request, httplib::Response& response);
  bool IsWebPostPage(const std::string& path, const std::string& page) const;
  // Waits `delay`; returns false when the server is stopping.
  bool Wait(std::chrono::milliseconds delay);

  SandboxSettings settings_;
  RequestLog& log_;
  std::atomic<std::uint64_t> nextRegID_;
  httplib::Server server_;
  std::mutex stopMutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};

}  // namespace sandbox
