/*
 * Tests the client services against local plain and TLS servers and an authenticating proxy. The
 * tests check that every status is a response and compare the exact bytes sent. They also cover
 * header and method validation, which failures gain the offline prefix, certificate checking by
 * service kind, and the redirect and body limits. The remaining tests cover proxy login, the
 * environment's proxy, and ClientService asking its factory on each request.
 */
#include "webclient/client_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/base64.h"
#include "webclient/test_servers.h"
#include "webclient/transport.h"

namespace webclient {
namespace {

using ::testing::HasSubstr;
using webclient::testservers::LoopbackServer;
using webclient::testservers::RawServer;
using webclient::testservers::Received;
using webclient::testservers::Respond;
using webclient::testservers::ScopedEnv;
using webclient::testservers::Tinyproxy;
using webclient::testservers::WithoutProxyEnv;

Request Get(std::string url) { return {"GET", std::move(url), {}, {}}; }

// Each call makes a new service through the factory, so no transport or connection carries over
// between calls. The TLS kind and an all-zero configuration are the defaults.
base::Result<Response> Send(const Request& request, ClientConfig config = {}, ClientType type = ClientTypeTLS) {
  return ClientFactoryImpl().GetClientServiceByType(type, config)->Do(request);
}

std::string ErrorOf(const base::Result<Response>& result) {
  // Success also becomes text, so comparing against an expected error message prints the status
  // when a request unexpectedly succeeded.
  return result ? "no error, status " + std::to_string(result->Status) : result.error().Message();
}

class ClientServiceTest : public ::testing::Test {
 protected:
  // Each test gets a fresh environment guard and a temporary directory, which holds the
  // self-signed certificates and the proxy's setup.
  WithoutProxyEnv noProxyEnv_;
  testsupport::TempDir dir_;
};

TEST_F(ClientServiceTest, ReturnsEveryStatusAsAResponse) {
  LoopbackServer server([](const Received&, httplib::Response& response) {
    response.status = 500;
    response.set_header("X-Reply", "yes");
    response.set_content("broken", "text/plain");
  });
  auto response = Send(Get(server.url("/x")));
  // A 500 status is not an error: Do returns it with the body and headers, and each header name
  // maps to its list of values.
  ASSERT_TRUE(response) << ErrorOf(response);
  EXPECT_EQ(response->Status, 500);
  EXPECT_EQ(response->Body, "broken");
  EXPECT_EQ(response->Headers["X-Reply"], std::vector<std::string>{"yes"});
}

TEST_F(ClientServiceTest, SendsOnlyTheRequestsOwnHeadersAndBody) {
  RawServer server({RawServer::Step::AnswerOk});
  Request post{"POST", server.url("/post?q=1"), {{"X-Custom", {"a", "b"}}, {"X-Empty", {""}}}, "<xml/>"};
  auto response = Send(post);
  ASSERT_TRUE(response) << ErrorOf(response);
  EXPECT_EQ(response->Body, "ok");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The expected text is the whole request on the wire. Repeated values go out as separate lines
  // in order, and an empty value leaves nothing after the colon. Content-Length 6 counts "<xml/>",
  // and no header appears beyond Host and the request's own.
  EXPECT_EQ(requests[0], format::Sprintf("POST /post?q=1 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Custom: a\r\nX-Custom: b\r\n"
                                         "X-Empty:\r\nContent-Length: 6\r\n\r\n<xml/>",
                                         server.port()));
}

TEST_F(ClientServiceTest, RefusesHeadersThatWouldSplitTheRequest) {
  LoopbackServer server(Respond(200));
  // A CR LF inside a value would start a new header line, so the client refuses it before
  // connecting.
  auto badValue = Send({"GET", server.url("/x"), {{"X-Evil", {"a\r\nInjected: 1"}}}, {}});
  EXPECT_EQ(ErrorOf(badValue), format::Sprintf(R"(Get "%s": net/http: invalid header field value for "X-Evil")",
                                                server.url("/x")));
  auto badName = Send({"GET", server.url("/x"), {{"X Evil", {"a"}}}, {}});
  EXPECT_EQ(ErrorOf(badName), format::Sprintf(R"(Get "%s": net/http: invalid header field name "X Evil")",
                                               server.url("/x")));
  auto badMethod = Send({"GET / HTTP/1.1\r\n", server.url("/x"), {}, {}});
  EXPECT_THAT(ErrorOf(badMethod), HasSubstr("net/http: invalid method"));
  // The server saw no request at all, so every rejection above happened before anything was sent.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientServiceTest, ClassifiesNetworkFailuresAsOffline) {
  RawServer silent({RawServer::Step::NeverAnswer});
  ClientConfig shortTimeout;
  shortTimeout.TimeoutMillisecond = 300;
  shortTimeout.TimeoutMinute = 5;
  struct Case {
    const char* name;
    Request request;
    ClientConfig config;
    std::string error;
  };
  // Port 1 refuses connections, the .invalid domain never resolves, and the silent server lets the
  // client time out; all three gain the "ErrClientOffline : " prefix. The second case also shows
  // the path segment after "tokens/" masked as "*****" and the method written as "Post".
  const std::vector<Case> cases = {
      {"closed port", Get("http://127.0.0.1:1/x"), {},
       R"(ErrClientOffline : Get "http://127.0.0.1:1/x": dial tcp 127.0.0.1:1: connect: connection refused)"},
      {"unknown host", {"POST", "http://nohost.invalid/a%20b/tokens/secret-token", {}, "body"}, {},
       R"(ErrClientOffline : Post "http://nohost.invalid/a%20b/tokens/*****": dial tcp: lookup nohost.invalid: no such host)"},
      {"server that never answers", Get(silent.url("/slow")), shortTimeout,
       format::Sprintf(R"(ErrClientOffline : Get "%s": context deadline exceeded (client timeout exceeded while awaiting headers))",
                       silent.url("/slow"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(Send(c.request, c.config)), c.error);
  }
}

TEST_F(ClientServiceTest, ReportsOtherFailuresUnclassified) {
  RawServer hangUp({RawServer::Step::CloseAtOnce});  // reads the request, then closes
  // Neither an EOF from a server that hangs up nor an unsupported scheme is classified as offline.
  EXPECT_EQ(ErrorOf(Send(Get(hangUp.url("/x")))), format::Sprintf(R"(Get "%s": EOF)", hangUp.url("/x")));
  EXPECT_EQ(ErrorOf(Send(Get("ftp://127.0.0.1/x"))), R"(Get "ftp://127.0.0.1/x": unsupported protocol scheme "ftp")");
}

TEST_F(ClientServiceTest, VerifiesCertificatesAsConfigured) {
  LoopbackServer server(Respond(200, "secure"), testservers::MakeSelfSignedCertificate(dir_));
  const std::string refused = format::Sprintf(
      R"(Get "%s": tls: failed to verify certificate: x509: certificate signed by unknown authority)", server.url("/"));
  ClientConfig trusting;
  trusting.ValidateSSLCertificate = false;
  ClientConfig verifying;
  verifying.ValidateSSLCertificate = true;

  // A TLS-kind service with ValidateSSLCertificate false accepts the self-signed certificate, and
  // setting it true refuses it.
  auto accepted = Send(Get(server.url("/")), trusting, ClientTypeTLS);
  ASSERT_TRUE(accepted) << ErrorOf(accepted);
  EXPECT_EQ(accepted->Body, "secure");
  EXPECT_EQ(ErrorOf(Send(Get(server.url("/")), verifying, ClientTypeTLS)), refused);
  // The basic kind keeps the library's verification whatever the setting says.
  EXPECT_EQ(ErrorOf(Send(Get(server.url("/")), trusting, ClientTypeBasic)), refused);
}

TEST_F(ClientServiceTest, FollowsAtMostTenRedirectsOverHttp) {
  LoopbackServer loop([](const Received& request, httplib::Response& response) {
    const int hop = std::stoi(request.Target.substr(1));
    // Each answer redirects "/n" to "/n+1". Requests go to /0 through /10, eleven in all, and
    // following the redirect from /10 would be the eleventh redirect, so the client stops and its
    // error names /10.
    response.set_redirect("/" + std::to_string(hop + 1));
  });
  EXPECT_EQ(ErrorOf(Send(Get(loop.url("/0")))),
            format::Sprintf(R"(Get "%s": stopped after 10 redirects)", loop.url("/10")));
  EXPECT_EQ(loop.requests().size(), 11u);

  LoopbackServer toFtp([](const Received&, httplib::Response& response) { response.set_redirect("ftp://127.0.0.1/"); });
  // A redirect to a scheme the client cannot use fails just as a direct request with that scheme
  // does, naming the redirect target.
  EXPECT_EQ(ErrorOf(Send(Get(toFtp.url("/")))), R"(Get "ftp://127.0.0.1/": unsupported protocol scheme "ftp")");
}

TEST_F(ClientServiceTest, RefusesBodiesBeyondTheLimit) {
  LoopbackServer server([](const Received&, httplib::Response& response) {
    // The body is one byte over kMaxResponseBodyBytes; the expected message states the limit as a
    // byte count.
    response.set_content(std::string(kMaxResponseBodyBytes + 1, 'x'), "text/plain");
  });
  EXPECT_EQ(ErrorOf(Send(Get(server.url("/big")))),
            format::Sprintf(R"(Get "%s": net/http: response body exceeds 16777216 bytes)", server.url("/big")));
}

TEST_F(ClientServiceTest, LogsInToTheExplicitProxyOnly) {
  LoopbackServer origin(Respond(200, "plain"));
  LoopbackServer secureOrigin(Respond(200, "secure"), testservers::MakeSelfSignedCertificate(dir_));
  Tinyproxy proxy(dir_, "proxyuser", "proxypass", {secureOrigin.port()});
  const auto viaProxy = [&](std::string user, std::string password) {
    ClientConfig config;
    config.ProxySetting = {"127.0.0.1", proxy.port(), std::move(user), std::move(password), "http"};
    return config;
  };

  auto plain = Send(Get(origin.url("/p")), viaProxy("proxyuser", "proxypass"));
  ASSERT_TRUE(plain) << ErrorOf(plain);
  EXPECT_EQ(plain->Status, 200);
  EXPECT_EQ(plain->Body, "plain");
  auto secure = Send(Get(secureOrigin.url("/s")), viaProxy("proxyuser", "proxypass"));
  ASSERT_TRUE(secure) << ErrorOf(secure);
  EXPECT_EQ(secure->Body, "secure");
  // The plain request is forwarded by the proxy, while the HTTPS request tunnels to the secure
  // origin through CONNECT, as the proxy's log shows.
  EXPECT_THAT(proxy.log(), HasSubstr("CONNECT 127.0.0.1:" + std::to_string(secureOrigin.port())));
  // Neither origin ever receives Proxy-Authorization; the login goes to the proxy only.
  for (const auto& received : origin.requests()) EXPECT_FALSE(received.Header("Proxy-Authorization"));
  for (const auto& received : secureOrigin.requests()) EXPECT_FALSE(received.Header("Proxy-Authorization"));

  // With a wrong password, the plain request gets the proxy's 401 back as a response. The HTTPS
  // request instead fails at CONNECT and reports "Unauthorized" as an error.
  auto refusedPlain = Send(Get(origin.url("/p")), viaProxy("proxyuser", "wrong"));
  ASSERT_TRUE(refusedPlain) << ErrorOf(refusedPlain);
  EXPECT_EQ(refusedPlain->Status, 401);
  EXPECT_EQ(ErrorOf(Send(Get(secureOrigin.url("/s")), viaProxy("proxyuser", "wrong"))),
            format::Sprintf(R"(Get "%s": Unauthorized)", secureOrigin.url("/s")));
  // Each origin still counts one request, so the refused attempts never reached them.
  EXPECT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(secureOrigin.requests().size(), 1u);
}

TEST_F(ClientServiceTest, OffersTheLoginAlsoWhenEmpty) {
  LoopbackServer standIn(Respond(407));
  ClientConfig config;
  config.ProxySetting = {"127.0.0.1", standIn.port(), "", "", "http"};
  auto response = Send(Get("http://origin.invalid/x"), config);
  ASSERT_TRUE(response) << ErrorOf(response);
  EXPECT_EQ(response->Status, 407);
  const auto requests = standIn.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The proxy receives the absolute URL as the request target.
  EXPECT_EQ(requests[0].Target, "http://origin.invalid/x");
  // Even an empty login is sent: the base64 of ":" is the empty user name and password joined by a
  // colon.
  EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "Basic " + codec::EncodeBase64(":"));
}

TEST_F(ClientServiceTest, UsesTheEnvironmentsProxyExceptForLoopback) {
  LoopbackServer standIn(Respond(200, "from proxy"));
  LoopbackServer origin(Respond(200, "direct"));
  ScopedEnv env({{"HTTP_PROXY", standIn.url("")}});
  ClientConfig unparsableProxy;
  // The explicit proxy names "socks5h" and points at the origin itself. A "direct" body on the
  // first request would therefore mean the explicit proxy had been used.
  unparsableProxy.ProxySetting = {"127.0.0.1", origin.port(), "u", "p", "socks5h"};

  auto proxied = Send(Get("http://origin.invalid/x"), unparsableProxy);
  ASSERT_TRUE(proxied) << ErrorOf(proxied);
  // "from proxy" shows that HTTP_PROXY served the request, and the next line shows that it
  // received none of the configured login.
  EXPECT_EQ(proxied->Body, "from proxy");
  EXPECT_FALSE(standIn.requests().at(0).Header("Proxy-Authorization"));

  auto direct = Send(Get(origin.url("/x")), unparsableProxy);
  ASSERT_TRUE(direct) << ErrorOf(direct);
  // The loopback origin is reached directly, and the environment's proxy still counts only the
  // first request.
  EXPECT_EQ(direct->Body, "direct");
  EXPECT_EQ(standIn.requests().size(), 1u);
}

TEST_F(ClientServiceTest, ReportsAProxyThatIsDown) {
  ClientConfig config;
  config.ProxySetting = {"127.0.0.1", 1, "u", "p", "http"};
  // A proxy that refuses the connection fails with "proxyconnect" and is still classified as
  // offline.
  EXPECT_EQ(ErrorOf(Send(Get("http://origin.invalid/x"), config)),
            R"(ErrClientOffline : Get "http://origin.invalid/x": proxyconnect tcp: dial tcp 127.0.0.1:1: connect: connection refused)");
}

class FakeFactory : public HTTPClientFactory {
 public:
  // Records each configuration it is asked for and returns a real TLS-kind service, so requests
  // still reach the server.
  std::unique_ptr<HTTPClientService> GetHTTPClient(const ClientConfig& config) override {
    configs.push_back(config);
    return ClientFactoryImpl().GetClientServiceByType(ClientTypeTLS, config);
  }
  std::vector<ClientConfig> configs;
};

TEST_F(ClientServiceTest, ClientServiceAsksItsFactoryOnEveryRequest) {
  LoopbackServer server(Respond(204));
  auto factory = std::make_shared<FakeFactory>();
  ClientConfig config;
  config.TimeoutMinute = 3;
  auto service = ClientFactoryImpl().GetClientService(factory, config);
  for (int i = 0; i < 2; ++i) {
    auto response = service->Do(Get(server.url("/")));
    ASSERT_TRUE(response) << ErrorOf(response);
    EXPECT_EQ(response->Status, 204);
  }
  // Two requests made two factory calls, each with its own copy of the configuration,
  // TimeoutMinute 3 included.
  ASSERT_EQ(factory->configs.size(), 2u);
  EXPECT_EQ(factory->configs[1].TimeoutMinute, 3);
}

}  // namespace
}  // namespace webclient
