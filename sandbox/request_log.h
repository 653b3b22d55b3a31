#pragma once

#include <mutex>
#include <ostream>

#include <httplib.h>

namespace sandbox {

// Writes every received request as one JSON line, so a demo or test can see
// exactly what the plug-in sent. Safe to call from the server's worker threads.
class RequestLog {
 public:
  explicit RequestLog(std::ostream& out) : out_(out) {}

  // Writes {"method","path","query","headers","body"} for `request` and flushes.
  void Write(const httplib::Request& request);

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

}  // namespace sandbox
