#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/move_site_config.h"
#include "config/plugin_config.h"
#include "config/status_config.h"
#include "handler/notification.h"
#include "handler/tasks.h"
#include "logger/log.h"
#include "lumarcmanager/lumarc_manager.h"
#include "protocol/message.h"
#include "protocol/server.h"
#include "protocol/stream.h"

namespace handler {

// The service name: every log record's and the transaction id of an unreadable request.
inline constexpr std::string_view kServiceName = "PROVKIT-PLUGIN";

// The request handler record; each route works on a copy of it.
struct handler {
  std::shared_ptr<protocol::Server> server;
  std::shared_ptr<logger::Log> log;
  std::shared_ptr<config::PluginConfig> cfg;            // the process-wide configuration
  std::shared_ptr<config::StatusConfig> statusConfig;    // always absent
  std::shared_ptr<config::MoveSiteConfig> moveSiteConfig;  // as held when built; tasks load it on demand
  std::shared_ptr<lumarcmanager::LumarcManager> mgr;

  // Receives the one request, dispatches it to its route's task and sends
  // exactly one response; returns the error of sending it.
  base::Status handleRequest() const;

  // Sets the configuration's environment and its agent-service URL from the
  // request's URL: INT when it contains "integration", QA when it contains
  // "qa", PROD otherwise (compared in lower case, stored as given).
  void setupEnvironment(std::string_view agentServiceURL) const;

  // Completes the notification and wraps it in a 200 response with the
  // notification headers; the body is left out when it cannot be serialised.
  protocol::Response createStatusResponse(std::string_view transactionID,
                                          SetupInstallNotification notification) const;
};

// How start-up uses the handler.
class Handler {
 public:
  virtual ~Handler() = default;
  // Registers the five routes, answers the one request and returns the error
  // of writing the response.
  virtual base::Status StartProcess() = 0;
};

// Where the request is read from and the response written to.
struct Streams {
  std::shared_ptr<protocol::Reader> In;
  std::shared_ptr<protocol::Writer> Out;
};

// Returns standard input and standard output.
Streams StandardStreams();

// Builds a handler over the given record, task table and streams.
std::unique_ptr<Handler> NewHandler(handler record, TaskTable tasks, Streams streams);

// Builds the process's handler: the process logger, the process-wide
// configuration, the legacy agent manager, this build's tasks, standard streams.
std::unique_ptr<Handler> GetHandler();

}  // namespace handler
