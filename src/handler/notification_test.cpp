/*
 * Tests createStatusResponse. A regeneration notification keeps its own name in the body and in
 * both plugin path headers and carries the registration id. Every other action, including a
 * differently cased regeneration name, becomes an install notification without the id. Each test
 * fixes the clock, and TearDown restores it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "handler/handler.h"
#include "logger/logger.h"

namespace handler {
namespace {

using namespace std::chrono_literals;

class StatusResponseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger::Config config;
    config.Name = "status-response-test";
    // Log records are discarded; these tests only look at the response.
    config.Destination = logger::Destination::DISCARD;
    h_.log = logger::Create(config).logger;
  }
  // Restores the real clock so a fixed one does not leak into later tests.
  void TearDown() override { now = [] { return std::chrono::system_clock::now(); }; }

  handler h_;
};

TEST_F(StatusResponseTest, RegenerationCarriesItsOwnNameAndTheRegistrationId) {
  // The 120 ns fraction checks nanosecond precision with trailing zeros dropped: ".00000012", not
  // ".000000120".
  now = [] { return TimePoint(std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + 7h + 8min + 9s + 120ns); };
  SetupInstallNotification n;
  n.Action = "reGenerateRegID";
  n.ActionStatus = "success";
  n.StatusDescription = "Successfully regenerated <id> & more";
  n.LegacyRegID = "123";
  const protocol::Response response = h_.createStatusResponse("tx-1", n);

  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.TransactionID, "tx-1");
  // The headers are copied in the map's iteration order, and the expected list is compared in that
  // order.
  std::vector<std::pair<std::string, std::vector<std::string>>> headers(response.Headers.begin(),
                                                                         response.Headers.end());
  EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                         {"Content-Type", {"text/json"}},
                         {"Velvane-Platform-Message", {"true"}},
                         {"Velvane-Plugin-Broker-Path", {"/reGenerateRegID"}},
                         {"Velvane-Plugin-Force-Send", {"true"}},
                         {"Velvane-Plugin-Path", {"/reGenerateRegID"}},
                         {"Velvane-Plugin-Persist-Data", {"false"}},
                         {"X-Request-Id", {"tx-1"}},
                     }));
  EXPECT_EQ(response.Body.value_or("<none>"),
            "{\n"
            "   \"createdBy\": \"/agent/plugin/provkit-plugin\",\n"
            "   \"name\": \"reGenerateRegID\",\n"
            "   \"type\": \"reGenerateRegID\",\n"
            "   \"ProductName\": \"LumarcLegacyAgent\",\n"
            "   \"action\": \"reGenerateRegID\",\n"
            "   \"actionStatus\": \"success\",\n"
            "   \"statusDescription\": \"Successfully regenerated \\u003cid\\u003e \\u0026 more\",\n"
            "   \"LegacyRegID\": \"123\",\n"
            "   \"agentTimestampUTC\": \"2024-03-05T07:08:09.00000012Z\",\n"
            "   \"dcTimestampUTC\": \"0001-01-01T00:00:00Z\"\n"
            "}\n");
}

TEST_F(StatusResponseTest, EveryOtherActionIsAnInstallNotification) {
  // A whole-second clock, so the timestamp carries no fraction.
  now = [] { return TimePoint(std::chrono::sys_days(std::chrono::year(2024) / 3 / 5)); };
  for (const char* action : {"install", "uninstall", "moveAgent", "regenerateregid"}) {
    SCOPED_TRACE(action);
    SetupInstallNotification n;
    n.Action = action;
    const protocol::Response response = h_.createStatusResponse("tx", n);
    EXPECT_EQ(response.Headers.GetKeyValue("Velvane-Plugin-Path"), "/agentInstallNotification");
    EXPECT_EQ(response.Headers.GetKeyValue("Velvane-Plugin-Broker-Path"), "/agentInstallNotification");
    EXPECT_NE(response.Body->find("\"type\": \"agentInstallNotification\""), std::string::npos);
    EXPECT_NE(response.Body->find("\"agentTimestampUTC\": \"2024-03-05T00:00:00Z\""), std::string::npos);
    // LegacyRegID stays empty here, so the key is omitted.
    EXPECT_EQ(response.Body->find("LegacyRegID"), std::string::npos);
  }
}

}  // namespace
}  // namespace handler
