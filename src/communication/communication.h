#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "utils/proxy_setting.h"

namespace communication {

// Extra request headers: name to values; only the first value of each is sent.
using Headers = std::map<std::string, std::vector<std::string>>;

// A response read to its end; the connection is already closed.
struct HttpResponse {
  int Status = 0;
  std::map<std::string, std::vector<std::string>> Headers;
  std::string Body;
};

// The one operation through which every outbound request goes.
class Communication {
 public:
  virtual ~Communication() = default;
  // Sends the request through the task's proxy, then directly, then through
  // the environment's proxy, and returns the first response that counts.
  virtual base::Result<HttpResponse> CreateAndExecuteRequest(std::string_view method, std::string_view url,
                                                             std::string_view transactionID, std::string_view body,
                                                             const Headers& headers,
                                                             const utils::ProxySetting* proxy) = 0;
};

}  // namespace communication
