/*
 * Checks the token resource against one loopback server standing in for all three environments,
 * each under its own path prefix, so the recorded target shows which base URL was chosen. Each Get
 * builds a fresh resource with no proxy and a throwaway log. Cases cover environment selection,
 * escaping of the token, lenient decoding and the three kinds of error text.
 */
#include "communication/token.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "webclient/test_servers.h"

namespace communication {
namespace {

using ::testing::StartsWith;
using webclient::testservers::LoopbackServer;
using webclient::testservers::Received;
using webclient::testservers::RecordingLog;
using webclient::testservers::Respond;
using webclient::testservers::WithoutProxyEnv;

class TokenTest : public ::testing::Test {
 protected:
  // Points every environment's base URL at `server`, under a path of its own.
  void ServeAllEnvironments(const LoopbackServer& server) {
    config_->ProdURL = server.url("/prod");
    config_->QaURL = server.url("/qa");
    config_->IntURL = server.url("/int");
  }

  // A null proxy sends the request directly; the configuration is passed to the call as well as to
  // the builder because the base URL is read from the call's argument.
  base::Result<PartnerDetails> Get(std::string_view token) {
    return GetToken(config_, RecordingLog().log)->GetPartnerDetails(*config_, token, "tx-1", nullptr);
  }

  WithoutProxyEnv noProxyEnv_;
  std::shared_ptr<config::PluginConfig> config_ = std::make_shared<config::PluginConfig>();
};

std::string ErrorOf(const base::Result<PartnerDetails>& result) {
  return result ? "no error" : result.error().Message();
}

TEST_F(TokenTest, AsksTheServiceOfTheRequestsEnvironment) {
  LoopbackServer server(Respond(200, R"({"PartnerID":"P1","ClientID":"C1","SiteID":"S1","EndpointID":"E1"})"));
  ServeAllEnvironments(server);
  struct Case {
    const char* environment;
    const char* target;
  };
  // Lower-case "qa" still reaches /qa, and anything other than QA or INT, an empty value included,
  // ends at /prod.
  const std::vector<Case> cases = {
      {"qa", "/qa/tokens/tok"}, {"INT", "/int/tokens/tok"}, {"PROD", "/prod/tokens/tok"},
      {"staging", "/prod/tokens/tok"}, {"", "/prod/tokens/tok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    config_->Environment = c.environment;
    auto details = Get("tok");
    ASSERT_TRUE(details) << ErrorOf(details);
    EXPECT_EQ(details->PartnerID, "P1");
    EXPECT_EQ(details->ClientID, "C1");
    EXPECT_EQ(details->SiteID, "S1");
    EXPECT_EQ(details->EndpointID, "E1");
    EXPECT_EQ(server.requests().back().Target, c.target);
    EXPECT_EQ(server.requests().back().Method, "GET");
  }
}

TEST_F(TokenTest, KeepsTheTokenOnePathSegment) {
  LoopbackServer server(Respond(200, "{}"));
  ServeAllEnvironments(server);
  // Dots, slash, question mark, equals and hash are all percent-encoded, so the whole token stays
  // one segment under /tokens/ instead of leaving it or starting a query or fragment.
  ASSERT_TRUE(Get("../admin?x=1#y"));
  EXPECT_EQ(server.requests().at(0).Target, "/prod/tokens/%2E%2E%2Fadmin%3Fx%3D1%23y");
}

TEST_F(TokenTest, ReadsPartialAnswersWithoutRegardToCase) {
  // Keys match without regard to case, unknown keys are skipped, and absent ones leave their
  // fields empty.
  LoopbackServer server(Respond(200, R"({"partnerid":"P1","SITEID":"S1","Other":true})"));
  ServeAllEnvironments(server);
  auto details = Get("tok");
  ASSERT_TRUE(details) << ErrorOf(details);
  EXPECT_EQ(details->PartnerID, "P1");
  EXPECT_EQ(details->SiteID, "S1");
  EXPECT_EQ(details->ClientID, "");
  EXPECT_EQ(details->EndpointID, "");
}

// One case per failure kind: a non-200 status, a body that is not JSON, and a refused connection.
TEST_F(TokenTest, ReportsFailuresInItsOwnWords) {
  LoopbackServer missing(Respond(404, "no such token"));
  ServeAllEnvironments(missing);
  EXPECT_EQ(ErrorOf(Get("tok")), "failed to get partner details: got HTTP response status 404");

  LoopbackServer garbled(Respond(200, "<html>"));
  ServeAllEnvironments(garbled);
  EXPECT_THAT(ErrorOf(Get("tok")), StartsWith("failed to unmarshal partner details: "));

  // Port 1 refuses the connection; the wrapped error keeps the transport's text with the token
  // masked.
  config_->ProdURL = "http://127.0.0.1:1";
  EXPECT_EQ(ErrorOf(Get("secret-token")),
            R"(failed to get partner details: ErrClientOffline : Get "http://127.0.0.1:1/tokens/*****": dial tcp 127.0.0.1:1: connect: connection refused)");
}

}  // namespace
}  // namespace communication
