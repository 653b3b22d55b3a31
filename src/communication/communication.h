#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/plugin_config.h"
#include "logger/log.h"
#include "utils/proxy_setting.h"
#include "webclient/client_service.h"
#include "webclient/message.h"

namespace communication {

// Extra request headers: name to values; only the first value of each is sent.
using Headers = std::map<std::string, std::vector<std::string>>;

// A response read to its end (Status, Headers, Body); the connection is already released.
using HttpResponse = webclient::Response;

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

// Builds the request component over the shared plug-in configuration; its
// client services come from `clientFactory`.
std::shared_ptr<Communication> New(std::shared_ptr<const config::PluginConfig> config, std::shared_ptr<logger::Log> log,
                                   std::shared_ptr<webclient::ClientFactory> clientFactory =
                                       std::make_shared<webclient::ClientFactoryImpl>());

}  // namespace communication
