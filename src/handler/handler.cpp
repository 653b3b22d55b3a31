/*
 * Runs a single request through a server that reads and answers over a pair of streams.
 * StartProcess creates the server, binds each path in PluginPath to the task of the same name,
 * then handles one request. handleRequest reads the request, assigns a transaction id, sets the
 * environment from the agent service URL header, runs the matched route and sends exactly one
 * response on every path. GetHandler wires all of this to the process-wide records, the process
 * logger, and standard input and output.
 */
#include "handler/handler.h"

#include <unistd.h>

#include <exception>
#include <utility>
#include <vector>

#include "communication/communication.h"
#include "communication/token.h"
#include "config/records.h"
#include "format/format.h"
#include "handler/request_text.h"
#include "logger/logger.h"

namespace handler {
namespace {

constexpr std::string_view kRequestIdHeader = "X-Request-Id";

// A failure notification of the dispatch itself.
SetupInstallNotification dispatchFailure(std::string description) {
  SetupInstallNotification notification;
  notification.Action = "install";
  notification.ActionStatus = "failure";
  notification.StatusDescription = std::move(description);
  return notification;
}

// Returns the current UTC time in whole seconds: the transaction id of a request that brings none.
std::string timeStampID() { return UTCText(std::chrono::floor<std::chrono::seconds>(now())); }

// Calls the route's task; an exception that escapes it counts as an error without a response.
protocol::RouteResult runTask(const protocol::Route& route, protocol::Request& request) {
  // Catching here turns a throwing task into an error, so handleRequest still sends a failure
  // notification instead of ending without a response.
  try {
    return route.Handle(request);
  } catch (const std::exception& e) {
    return {std::nullopt, format::Errorf("task failed unexpectedly: %s", e.what())};
  } catch (...) {
    return {std::nullopt, base::Error("task failed unexpectedly")};
  }
}

class handlerImpl final : public Handler {
 public:
  handlerImpl(handler record, TaskTable tasks, Streams streams)
      : record_(std::move(record)), tasks_(std::move(tasks)), streams_(std::move(streams)) {}

  base::Status StartProcess() override {
    record_.server = std::make_shared<protocol::serverHTTP>(streams_.In, streams_.Out);
    const config::PluginPath& paths = record_.cfg->PluginPath;
    // Each configured path is paired with the task of the same name from tasks_.
    const std::pair<const std::string&, const TaskHandler&> bindings[] = {
        {paths.InstallLumarc, tasks_.InstallLumarc},
        {paths.UnInstallLumarc, tasks_.UnInstallLumarc},
        {paths.RegenerateRegID, tasks_.RegenerateRegID},
        {paths.ForceRegenerateRegID, tasks_.ForceRegenerateRegID},
        {paths.MoveAgent, tasks_.MoveAgent},
    };
    // Tasks answer through their return value; a copy that held the server
    // would also keep the server's own routes alive in a cycle.
    handler copy = record_;
    copy.server.reset();
    std::vector<protocol::Route> routes;
    for (const auto& [path, task] : bindings) {
      // An init-capture: clang before 16 cannot capture a structured binding by name.
      routes.push_back({path, [task = task, copy](protocol::Request& request) { return task(copy, request); }});
    }
    record_.server->RegisterRoutes(routes);
    // Only one request is handled, and its status becomes the result of StartProcess.
    return record_.handleRequest();
  }

 private:
  handler record_;
  TaskTable tasks_;
  Streams streams_;
};

}  // namespace

base::Status handler::handleRequest() const {
  auto received = server->ReceiveRequest();
  if (!received) {
    const std::string text = "ErrorHandleRequest unable to receive request. Error " + received.error().Message();
    log->Error(kServiceName, "Request-Error", "%s", text);
    return server->SendResponse(createStatusResponse(kServiceName, dispatchFailure(text)));
  }
  protocol::Request& request = *received;

  // A caller-supplied id is kept as it is. A generated one is written back into the headers, so
  // the task sees the same id.
  std::string txid = request.Headers.GetKeyValue(kRequestIdHeader);
  if (txid.empty()) {
    // For a request arriving at 12:00:00.7 UTC the id is the text for 12:00:00, so two requests
    // within the same second share an id.
    txid = timeStampID();
    request.Headers.SetKeyValue(std::string(kRequestIdHeader), txid);
  }
  log->Debug(txid, "Received request %s", DescribeRequest(request));

  const std::string agentServiceURL = request.Headers.GetKeyValue("Velvane-Platform-Agent-Service-Url");
  // This is checked before route matching, so a request lacking the header reports the missing URL
  // even when no route matches.
  if (agentServiceURL.empty()) {
    const std::string text = "ErrorHandleRequest failed to process request as AgentServiceURL is empty";
    log->Error(txid, "Request-Error", "%s", text);
    return server->SendResponse(createStatusResponse(txid, dispatchFailure(text)));
  }
  // The shared configuration is changed before the task runs, so the task reads this request's
  // environment and URL.
  setupEnvironment(agentServiceURL);

  if (request.Route == nullptr) {
    const std::string text = "ErrorHandleRequest Could not match to any route";
    log->Error(txid, "Request-Error", "%s", text);
    return server->SendResponse(createStatusResponse(txid, dispatchFailure(text)));
  }

  // A task may return a response, an error, both or neither.
  auto [response, error] = runTask(*request.Route, request);
  if (error) log->Error(txid, "Request-Error", "Route handle error %+v", *error);
  // A response is sent even when an error came with it; that error was only logged above.
  if (response) return server->SendResponse(*response);
  if (error) {
    log->Error(txid, "Request-Error", "ErrorHandleRequest no valid reponse from action. Error %+v", error->Message());
    return server->SendResponse(
        createStatusResponse(txid, dispatchFailure("ErrorHandleRequest no valid reponse from action")));
  }
  // With neither a response nor an error, the reply is 204, and it carries the transaction id in
  // the header and in the response.
  protocol::Response empty;
  empty.Status = 204;
  empty.Headers.SetKeyValue(std::string(kRequestIdHeader), txid);
  empty.TransactionID = txid;
  return server->SendResponse(empty);
}

Streams StandardStreams() {
  return {std::make_shared<protocol::FdReader>(STDIN_FILENO), std::make_shared<protocol::FdWriter>(STDOUT_FILENO)};
}

std::unique_ptr<Handler> NewHandler(handler record, TaskTable tasks, Streams streams) {
  return std::make_unique<handlerImpl>(std::move(record), std::move(tasks), std::move(streams));
}

std::unique_ptr<Handler> GetHandler() {
  handler record;
  record.log = logger::Get();
  // These are whatever earlier reads of the configuration files left; after a failed read they are
  // null and are passed on as null.
  record.cfg = config::Records().pluginConfig;
  record.moveSiteConfig = config::Records().moveSiteConfig;
  record.mgr = lumarcmanager::GetManager(record.log, record.cfg, record.moveSiteConfig,
                                         communication::New(record.cfg, record.log),
                                         communication::GetToken(record.cfg, record.log));
  return NewHandler(std::move(record), Tasks(), StandardStreams());
}

}  // namespace handler
