/*
 * Exercises the handler end to end by feeding a raw request through an in-memory reader and
 * comparing the exact bytes written back. Each test builds a handler over the fixture's
 * configuration and logger, with tasks that only record their call, so dispatch, id assignment,
 * failure notifications, request logging and environment selection are checked without a manager.
 * The handler's clock is pinned to a fixed instant in SetUp and restored in TearDown, which keeps
 * generated ids and notification timestamps reproducible.
 */
#include "handler/handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "logger/logger.h"
#include "logger/writer.h"
#include "support/notification_text.h"

namespace handler {
namespace {

using namespace std::chrono_literals;

// 2025-01-02T03:04:05.5Z
const TimePoint kNow = std::chrono::sys_days(std::chrono::year(2025) / 1 / 2) + 3h + 4min + 5s + 500ms;

// Returns the whole output of a status notification as the agent receives it.
std::string notificationOutput(const std::string& txid, const std::string& action, const std::string& status,
                               const std::string& description) {
  // The empty regID and the timestamp string match the fixed clock in kNow, so each case only
  // supplies the four fields that vary.
  return testsupport::NotificationOutput({.requestID = txid, .action = action, .status = status,
                                          .description = description, .regID = "", .timestamp = "2025-01-02T03:04:05.5Z"});
}

// Returns a request for `path` with the given extra header lines.
std::string requestFor(const std::string& path, const std::string& headers) {
  // The blank line after the headers ends the request; no body is sent, which is why the logged
  // request shows BodyLength:0.
  return "POST " + path + " HTTP/1.1\r\n" + headers + "\r\n";
}

// Without this header the handler refuses the request, so every request meant to reach a task
// appends it; its host contains neither "integration" nor "qa", so the environment comes out as
// PROD.
constexpr const char* kAgentURL = "Velvane-Platform-Agent-Service-Url: https://agent.example\r\n";

// A task that records the request and handler it got and answers with a fixed response.
struct RecordingTask {
  std::string name;
  // Points at the fixture's single call log, so all five tasks append to one vector in the order
  // they ran.
  std::vector<std::string>* calls;

  protocol::RouteResult operator()(const handler& h, protocol::Request& request) const {
    // Records the task name, the id the task saw and the environment that setupEnvironment chose
    // before dispatch, for example "install 42 PROD".
    calls->push_back(name + " " + request.Headers.GetKeyValue("X-Request-Id") + " " + h.cfg->Environment);
    protocol::Response response;
    // The handler writes the output's X-Request-Id header from this transaction id, so echoing the
    // request's id makes it appear in the response.
    response.TransactionID = request.Headers.GetKeyValue("X-Request-Id");
    response.Headers.SetKeyValue("Content-Type", "text/plain");
    response.Body = name;
    return {response, std::nullopt};
  }
};

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the handler's clock so a request without an X-Request-Id gets a predictable
    // time-stamp id.
    now = [] { return kNow; };
    // The counter gives each fixture instance its own logger name, handler-test-0, handler-test-1
    // and so on, because logger::Create runs once per test.
    static std::atomic<int> serial{0};
    logger::Config config;
    config.Name = "handler-test-" + std::to_string(serial++);
    config.LogLevel = logger::LogLevel::DEBUG;
    // Output to the configured destination is thrown away; the writer set next collects the lines
    // the tests search.
    config.Destination = logger::Destination::DISCARD;
    log_ = logger::Create(config).logger;
    log_->SetWriter(logLines_);
    // The five route paths; their order matches the five recorded tasks pushed below and the field
    // order of TaskTable.
    cfg_->PluginPath = {"/provkit/installLumarc", "/provkit/uninstallLumarc", "/provkit/regenerateregid",
                       "/provkit/forceregenerateregid", "/provkit/moveAgent"};
    for (const char* name : {"install", "uninstall", "regenerate", "forceregenerate", "move"}) {
      tasks_.push_back(RecordingTask{name, &calls_});
    }
  }
  // Puts the real system clock back so later tests are not left on the fixed instant.
  void TearDown() override { now = [] { return std::chrono::system_clock::now(); }; }

  // Serves one request through a handler over in-memory streams and returns the output.
  std::string serve(const std::string& input, const TaskTable& tasks) {
    auto out = std::make_shared<protocol::StringWriter>();
    // Only log and cfg are set; server and manager stay null, which is enough because the recorded
    // tasks read only the configuration.
    handler record;
    record.log = log_;
    record.cfg = cfg_;
    auto h = NewHandler(record, tasks, {std::make_shared<protocol::StringReader>(input), out});
    // Even a failed dispatch is answered with a notification, so StartProcess reports only the
    // outcome of writing and should succeed in every test here.
    EXPECT_TRUE(h->StartProcess().ok());
    return out->data();
  }
  std::string serve(const std::string& input) {
    // Passes the recorded tasks in TaskTable field order: install, uninstall, regenerate,
    // forceregenerate, move.
    return serve(input, {tasks_[0], tasks_[1], tasks_[2], tasks_[3], tasks_[4]});
  }
  std::string logText() const { return logLines_->Text(); }

  std::shared_ptr<config::PluginConfig> cfg_ = std::make_shared<config::PluginConfig>();
  std::shared_ptr<logger::Log> log_;
  std::shared_ptr<logger::BufferWriter> logLines_ = std::make_shared<logger::BufferWriter>();
  std::vector<RecordingTask> tasks_;
  std::vector<std::string> calls_;
};

TEST_F(HandlerTest, DispatchesEachRouteToItsTaskAndSendsItsResponse) {
  const struct {
    std::string path;
    std::string task;
  } cases[] = {
      {"/provkit/installLumarc", "install"},
      {"/provkit/uninstallLumarc", "uninstall"},
      {"/provkit/regenerateregid", "regenerate"},
      {"/provkit/forceregenerateregid", "forceregenerate"},
      {"/provkit/moveAgent?x=1", "move"},
  };
  // The query string on the move path is ignored when matching, so that request still reaches the
  // move task.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    calls_.clear();
    const std::string out = serve(requestFor(c.path, std::string("X-Request-Id: 42\r\n") + kAgentURL));
    EXPECT_EQ(calls_, std::vector<std::string>{c.task + " 42 PROD"});
    // Connection: close comes before the task's own headers, X-Request-Id is added from the
    // transaction id, and the body is the task name.
    EXPECT_EQ(out, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\nX-Request-Id: 42\r\n\r\n" +
                       c.task);
  }
}

TEST_F(HandlerTest, AnswersDispatchFailuresWithAnInstallFailureNotification) {
  const struct {
    std::string name;
    std::string input;
    std::string txid;
    std::string description;
  } cases[] = {
      {"unparsable input", "", "PROVKIT-PLUGIN", "ErrorHandleRequest unable to receive request. Error EOF"},
      {"no agent-service URL", requestFor("/provkit/moveAgent", "X-Request-Id: 7\r\n"), "7",
       "ErrorHandleRequest failed to process request as AgentServiceURL is empty"},
      {"no route", requestFor("/provkit/installLumarc/", std::string("X-Request-Id: 8\r\n") + kAgentURL), "8",
       "ErrorHandleRequest Could not match to any route"},
  };
  // Empty input cannot be parsed, so no id is known and the service name is used as the
  // transaction id; a trailing slash on the install path matches no route.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    // Every dispatch failure is reported as a failed install, whatever path was requested.
    EXPECT_EQ(serve(c.input), notificationOutput(c.txid, "install", "failure", c.description));
    EXPECT_TRUE(calls_.empty());
    // The transaction id must appear space-delimited in a log record, and the description must be
    // logged at ERROR under Request-Error.
    EXPECT_NE(logText().find(" " + c.txid + " "), std::string::npos);
    EXPECT_NE(logText().find("ERROR  Request-Error " + c.description + "\n"), std::string::npos) << logText();
  }
}

TEST_F(HandlerTest, GivesARequestWithoutIdATimeStampIdThatTheTaskSees) {
  const std::string out = serve(requestFor("/provkit/installLumarc", kAgentURL));
  // The task sees the same generated id the response carries; the id drops the fraction of a
  // second that notification timestamps keep.
  EXPECT_EQ(calls_, std::vector<std::string>{"install 2025-01-02T03:04:05Z PROD"});
  EXPECT_NE(out.find("X-Request-Id: 2025-01-02T03:04:05Z\r\n"), std::string::npos);
}

TEST_F(HandlerTest, AnswersTaskErrorsWithoutResponse) {
  TaskTable tasks{tasks_[0], tasks_[1], tasks_[2], tasks_[3], tasks_[4]};
  // An error without a response and an exception thrown by a task both end in the same failure
  // notification.
  tasks.InstallLumarc = [](const handler&, protocol::Request&) -> protocol::RouteResult {
    return {std::nullopt, base::Error("disk on fire")};
  };
  tasks.UnInstallLumarc = [](const handler&, protocol::Request&) -> protocol::RouteResult {
    throw std::runtime_error("boom");
  };
  const std::string headers = std::string("X-Request-Id: 9\r\n") + kAgentURL;
  EXPECT_EQ(serve(requestFor("/provkit/installLumarc", headers), tasks),
            notificationOutput("9", "install", "failure", "ErrorHandleRequest no valid reponse from action"));
  // The task's own error is logged first, then the handler's message with that error appended
  // after ". Error ".
  EXPECT_NE(logText().find("Request-Error Route handle error disk on fire\n"), std::string::npos);
  EXPECT_NE(logText().find("Request-Error ErrorHandleRequest no valid reponse from action. Error disk on fire\n"),
            std::string::npos);

  EXPECT_EQ(serve(requestFor("/provkit/uninstallLumarc", headers), tasks),
            notificationOutput("9", "install", "failure", "ErrorHandleRequest no valid reponse from action"));
  // The exception's message is logged after "task failed unexpectedly: ".
  EXPECT_NE(logText().find("Route handle error task failed unexpectedly: boom\n"), std::string::npos);
}

TEST_F(HandlerTest, SendsTheResponseOfATaskThatAlsoFailedAndNoContentForNeither) {
  TaskTable tasks{tasks_[0], tasks_[1], tasks_[2], tasks_[3], tasks_[4]};
  // When a task returns both a response and an error, the response is sent unchanged and the error
  // is only logged.
  tasks.InstallLumarc = [](const handler& h, protocol::Request& request) -> protocol::RouteResult {
    SetupInstallNotification n;
    n.Action = "install";
    n.ActionStatus = "failure";
    n.StatusDescription = "Lumarc installed but DCRegId not found";
    return {h.createStatusResponse(request.Headers.GetKeyValue("X-Request-Id"), n), base::Error("late")};
  };
  // An empty result, with neither response nor error, is answered with 204 and only the connection
  // and id headers.
  tasks.MoveAgent = [](const handler&, protocol::Request&) -> protocol::RouteResult { return {}; };
  const std::string headers = std::string("X-Request-Id: 10\r\n") + kAgentURL;
  EXPECT_EQ(serve(requestFor("/provkit/installLumarc", headers), tasks),
            notificationOutput("10", "install", "failure", "Lumarc installed but DCRegId not found"));
  EXPECT_NE(logText().find("Request-Error Route handle error late\n"), std::string::npos);

  EXPECT_EQ(serve(requestFor("/provkit/moveAgent", headers), tasks),
            "HTTP/1.1 204 No Content\r\nConnection: close\r\nX-Request-Id: 10\r\n\r\n");
}

TEST_F(HandlerTest, LogsTheRequestWithCredentialHeadersRedacted) {
  // The token, proxy-setting and proxy-authorization values must not reach the log, while
  // Private-Endpoint is logged as given.
  serve(requestFor("/provkit/installLumarc", std::string("X-Request-Id: 12\r\n") + kAgentURL +
                                                 "Velvane-Platform-Registration-Token: tok-SECRET\r\n"
                                                 "velvane-platform-proxy-setting: proxy-SECRET\r\n"
                                                 "Proxy-Authorization: Basic SECRET\r\n"
                                                 "Private-Endpoint: ep-1\r\n"));
  const std::string text = logText();
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  // Header names are printed in sorted order, and the lower-case proxy-setting header appears with
  // canonical capitalisation.
  EXPECT_NE(text.find("DEBUG  Received request {Path:/provkit/installLumarc Headers:map["
                      "Private-Endpoint:[ep-1] Proxy-Authorization:[<redacted>] "
                      "Velvane-Platform-Agent-Service-Url:[https://agent.example] "
                      "Velvane-Platform-Proxy-Setting:[<redacted>] "
                      "Velvane-Platform-Registration-Token:[<redacted>] X-Request-Id:[12]] BodyLength:0}\n"),
            std::string::npos)
      << text;
}

TEST_F(HandlerTest, SetsTheEnvironmentFromTheAgentServiceURL) {
  const struct {
    std::string url;
    std::string environment;
    // Member pointer to the configuration field that should receive the URL for that environment.
    std::string config::PluginConfig::*field;
  } cases[] = {
      {"https://Agent.INTEGRATION.example", "INT", &config::PluginConfig::IntURL},
      {"https://agent.uniqa.example", "QA", &config::PluginConfig::QaURL},
      {"https://QA-agent.example", "QA", &config::PluginConfig::QaURL},
      {"https://agent.example", "PROD", &config::PluginConfig::ProdURL},
  };
  // Matching ignores case, so upper-case INTEGRATION still selects INT, and it is a substring
  // test, so a host containing "uniqa" selects QA.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    handler h;
    h.cfg = std::make_shared<config::PluginConfig>();
    h.setupEnvironment(c.url);
    EXPECT_EQ(h.cfg->Environment, c.environment);
    // The URL is stored exactly as given, without the lowering used for matching.
    EXPECT_EQ(*h.cfg.*c.field, c.url);
  }
}

}  // namespace
}  // namespace handler
