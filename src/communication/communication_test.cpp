#include "communication/communication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/base64.h"
#include "webclient/test_servers.h"

namespace communication {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using webclient::testservers::LoopbackServer;
using webclient::testservers::RawServer;
using webclient::testservers::Received;
using webclient::testservers::RecordingLog;
using webclient::testservers::Respond;
using webclient::testservers::ScopedEnv;
using webclient::testservers::Tinyproxy;
using webclient::testservers::WithoutProxyEnv;

// Gives the error's message, or the status when a response did arrive, so an unexpected success
// shows which answer won.
std::string ErrorOf(const base::Result<HttpResponse>& result) {
  return result ? "no error, status " + std::to_string(result->Status) : result.error().Message();
}

// Builds a plain-HTTP proxy setting on the loopback address; the tests pass port 1 wherever the
// proxy attempt must fail to connect.
utils::ProxySetting ProxyAt(int port, std::string user = "user", std::string password = "s3cret") {
  return {"127.0.0.1", port, std::move(user), std::move(password), "http"};
}

class CommunicationTest : public ::testing::Test {
 protected:
  // The web client settings are optional in the configuration, so they are created here with a
  // one-minute timeout and a ten-second dial timeout before any component is built.
  CommunicationTest() {
    config_->WebClientConfig.emplace();
    config_->WebClientConfig->TimeoutMinute = 1;
    config_->WebClientConfig->DialTimeoutSecond = 10;
  }

  // Every call uses transaction ID "tx-1", which the logging test expects in the with-proxy client
  // line.
  base::Result<HttpResponse> Send(std::string_view url, const utils::ProxySetting* proxy,
                                  std::string_view method = "GET", std::string_view body = "",
                                  const Headers& headers = {}) {
    return New(config_, log_.log)->CreateAndExecuteRequest(method, url, "tx-1", body, headers, proxy);
  }

  // Held for the fixture's lifetime; tests that want an environment proxy set HTTP_PROXY
  // themselves through ScopedEnv.
  WithoutProxyEnv noProxyEnv_;
  testsupport::TempDir dir_;
  std::shared_ptr<config::PluginConfig> config_ = std::make_shared<config::PluginConfig>();
  RecordingLog log_;
};

TEST_F(CommunicationTest, TriesTheProxyThenTheServerDirectly) {
  struct Case {
    std::string name;
    int proxyStatus;  // 0: no proxy listens
    int status;
    std::string body;
    std::size_t proxyRequests, originRequests;
  };
  // A proxy answer counts unless its status is a refusal, so a 404 from the server reached through
  // the proxy is returned as is and the origin is never asked, while a proxy that cannot be
  // reached sends the request straight to the origin.
  std::vector<Case> cases = {
      {"proxy answers", 200, 200, "proxy", 1, 0},
      {"server's 404 through the proxy", 404, 404, "proxy", 1, 0},
      {"proxy down", 0, 200, "origin", 0, 1},
  };
  // Each of these statuses counts as a refusal: the proxy sees one request, the origin one more,
  // and the origin's 200 is returned.
  for (int refusal : {305, 401, 403, 407, 504}) {
    cases.push_back({"proxy refuses with " + std::to_string(refusal), refusal, 200, "origin", 1, 1});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer origin(Respond(200, "origin"));
    LoopbackServer standIn(Respond(c.proxyStatus, "proxy"));
    const utils::ProxySetting proxy = ProxyAt(c.proxyStatus == 0 ? 1 : standIn.port());
    auto response = Send(origin.url("/x"), &proxy);
    ASSERT_TRUE(response) << ErrorOf(response);
    EXPECT_EQ(response->Status, c.status);
    EXPECT_EQ(response->Body, c.body);
    EXPECT_EQ(standIn.requests().size(), c.proxyRequests);
    EXPECT_EQ(origin.requests().size(), c.originRequests);
  }
}

TEST_F(CommunicationTest, GoesDirectWithoutAProxy) {
  LoopbackServer origin(Respond(200, "origin"));
  const utils::ProxySetting noAddress = {"", 8080, "user", "pass", "http"};
  // A null setting and one with an empty address both skip the proxy attempt, so the origin is
  // asked once per pass, twice in all.
  for (const utils::ProxySetting* proxy : {static_cast<const utils::ProxySetting*>(nullptr), &noAddress}) {
    auto response = Send(origin.url("/x"), proxy);
    ASSERT_TRUE(response) << ErrorOf(response);
    EXPECT_EQ(response->Body, "origin");
  }
  EXPECT_EQ(origin.requests().size(), 2u);
}

// A direct response ends the sequence even with status 500; the environment's proxy, though set,
// gets no request.
TEST_F(CommunicationTest, ReturnsTheDirectAnswerWhateverItsStatus) {
  LoopbackServer origin(Respond(500, "broken"));
  LoopbackServer environmentProxy(Respond(200, "environment"));
  ScopedEnv env({{"HTTP_PROXY", environmentProxy.url("")}});
  auto response = Send(origin.url("/x"), nullptr);
  ASSERT_TRUE(response) << ErrorOf(response);
  EXPECT_EQ(response->Status, 500);
  EXPECT_EQ(origin.requests().size(), 1u);
  EXPECT_TRUE(environmentProxy.requests().empty());
}

TEST_F(CommunicationTest, TriesTheEnvironmentsProxyAfterADirectError) {
  // The environment's proxy drops the first connection and answers the second.
  RawServer environmentProxy({RawServer::Step::CloseAtOnce, RawServer::Step::AnswerOk});
  ScopedEnv env({{"HTTP_PROXY", environmentProxy.url("")}});
  // The .invalid host cannot be resolved, so the direct attempt fails and the request goes to
  // HTTP_PROXY with the absolute URL as target; both recorded requests carry the method, full URL
  // and body, so the body is sent again on the second connection.
  auto response = Send("http://origin.invalid/x", nullptr, "POST", "<body/>");
  ASSERT_TRUE(response) << ErrorOf(response);
  EXPECT_EQ(response->Body, "ok");
  const auto requests = environmentProxy.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_THAT(request, HasSubstr("POST http://origin.invalid/x HTTP/1.1\r\n"));
    EXPECT_THAT(request, HasSubstr("\r\n\r\n<body/>"));
  }
}

// The task's proxy and the server both sit on port 1 and no environment proxy is set, so the
// direct attempt's error is the last one and is returned, prefixed ErrClientOffline and with the
// token segment masked.
TEST_F(CommunicationTest, ReturnsTheLastAttemptsErrorWhenNothingAnswers) {
  const utils::ProxySetting proxy = ProxyAt(1);
  EXPECT_EQ(ErrorOf(Send("http://127.0.0.1:1/tokens/secret-token", &proxy)),
            R"(ErrClientOffline : Get "http://127.0.0.1:1/tokens/*****": dial tcp 127.0.0.1:1: connect: connection refused)");
}

TEST_F(CommunicationTest, RefusesARelativeURLBeforeSendingAnything) {
  LoopbackServer standIn(Respond(200));
  const utils::ProxySetting proxy = ProxyAt(standIn.port());
  EXPECT_EQ(ErrorOf(Send("x/y", &proxy)), R"(CreateRequest-1 Failed url x/y err: parse "x/y": invalid URI for request)");
  EXPECT_EQ(ErrorOf(Send("svc/tokens/secret-token", &proxy)),
            R"(CreateRequest-1 Failed url svc/tokens/***** err: parse "svc/tokens/*****": invalid URI for request)");
  EXPECT_EQ(ErrorOf(Send("http://h/x", &proxy, "GE T")), R"(CreateRequest-1 Failed url http://h/x err: net/http: invalid method "GE T")");
  EXPECT_TRUE(standIn.requests().empty());
}

TEST_F(CommunicationTest, SendsProxyCredentialsToTheProxyOnly) {
  LoopbackServer origin(Respond(200, "origin"));
  LoopbackServer standIn(Respond(407));
  const utils::ProxySetting proxy = ProxyAt(standIn.port());
  const Headers headers = {{"x-custom", {"first", "second"}}, {"X-None", {}}};
  auto response = Send(origin.url("/post"), &proxy, "POST", "<xml/>", headers);
  ASSERT_TRUE(response) << ErrorOf(response);
  EXPECT_EQ(response->Body, "origin");

  const auto viaProxy = standIn.requests();
  const auto direct = origin.requests();
  ASSERT_EQ(viaProxy.size(), 1u);
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(viaProxy[0].Header("Proxy-Authorization"), "Basic " + codec::EncodeBase64("user:s3cret"));
  EXPECT_FALSE(direct[0].Header("Proxy-Authorization"));
  for (const Received* received : {&viaProxy[0], &direct[0]}) {
    EXPECT_EQ(received->Method, "POST");
    EXPECT_EQ(received->Body, "<xml/>");
    EXPECT_EQ(received->Header("Velvane-Agent-OS"), "linux");
    EXPECT_EQ(received->Header("X-Custom"), "first");
    EXPECT_EQ(received->Headers.count("X-Custom"), 1u);
    EXPECT_FALSE(received->Header("X-None"));
    EXPECT_FALSE(received->Header("Content-Type"));
  }
}

// A real Tinyproxy with a login, given the TLS server's port; certificate checks are off because
// that server's certificate is self-signed. A good login passes, a wrong one draws a 401 and falls
// back to a direct request, so each server sees /via-proxy then /direct and never a
// Proxy-Authorization header.
TEST_F(CommunicationTest, PassesARealProxyWithTheRightLoginOnly) {
  config_->ValidateSSLCertificate = false;  // the test server's certificate is self-signed
  LoopbackServer origin(Respond(200, "plain"));
  LoopbackServer secureOrigin(Respond(200, "secure"), webclient::testservers::MakeSelfSignedCertificate(dir_));
  Tinyproxy proxy(dir_, "proxyuser", "proxypass", {secureOrigin.port()});
  const utils::ProxySetting goodLogin = ProxyAt(proxy.port(), "proxyuser", "proxypass");
  const utils::ProxySetting badLogin = ProxyAt(proxy.port(), "proxyuser", "wrong");

  for (LoopbackServer* server : {&origin, &secureOrigin}) {
    SCOPED_TRACE(server->url());
    auto passed = Send(server->url("/via-proxy"), &goodLogin);
    ASSERT_TRUE(passed) << ErrorOf(passed);
    // Refused by the proxy (401), the request goes to the server directly.
    auto fellBack = Send(server->url("/direct"), &badLogin);
    ASSERT_TRUE(fellBack) << ErrorOf(fellBack);
    EXPECT_EQ(fellBack->Status, 200);
    std::vector<std::string> targets;
    for (const auto& received : server->requests()) {
      targets.push_back(received.Target);
      EXPECT_FALSE(received.Header("Proxy-Authorization"));
    }
    EXPECT_THAT(targets, ElementsAre("/via-proxy", "/direct"));
  }
  // The proxy tunnels to the TLS server with CONNECT and forwards the plain request in absolute
  // form.
  EXPECT_THAT(proxy.log(), HasSubstr("CONNECT 127.0.0.1:" + std::to_string(secureOrigin.port())));
  EXPECT_THAT(proxy.log(), HasSubstr("GET http://127.0.0.1:" + std::to_string(origin.port()) + "/via-proxy"));
}

// Three clients are set up first (direct, task proxy showing only its host, environment proxy),
// then the proxy attempt, whose 407 is logged as a failure with a <nil> error, then the direct
// attempt. URLs appear masked; the token, the password and its Basic encoding appear nowhere.
TEST_F(CommunicationTest, LogsEachAttemptWithoutSecrets) {
  LoopbackServer origin(Respond(200, "origin"));
  LoopbackServer standIn(Respond(407));
  const utils::ProxySetting proxy = ProxyAt(standIn.port());
  const std::string url = origin.url("/tokens/secret-token");
  ASSERT_TRUE(Send(url, &proxy));

  const std::string shown = origin.url("/tokens/*****");
  const std::string text = log_.Text();
  const std::vector<std::string> expected = {
      "DEBUG  Without Proxy => Initialize HTTP client. Config: {MaxIdleConns:0",
      "DEBUG  tx-1 With Proxy => Initialize HTTP client. Config: 127.0.0.1\n",
      "DEBUG  With IE Proxy => Initialize HTTP client. Config: {MaxIdleConns:0",
      "DEBUG  Request With-Proxy: {GET " + shown + "} => " + shown + "\n",
      "DEBUG  Request with proxy failed with error: <nil>\n",
      "DEBUG  Request Without-Proxy: {GET " + shown + "} => " + shown + "\n",
  };
  // Each search starts past the end of the previous match, so a message logged out of order fails
  // the assertion.
  std::size_t at = 0;
  for (const auto& message : expected) {
    const auto found = text.find(message, at);
    ASSERT_NE(found, std::string::npos) << message << "\nin:\n" << text;
    at = found + message.size();
  }
  EXPECT_THAT(text, Not(HasSubstr("IE-Proxy")));
  EXPECT_THAT(text, Not(HasSubstr("secret-token")));
  EXPECT_THAT(text, Not(HasSubstr("s3cret")));
  EXPECT_THAT(text, Not(HasSubstr(codec::EncodeBase64("user:s3cret"))));
}

}  // namespace
}  // namespace communication
