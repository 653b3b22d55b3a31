/*
 * Tests the two regeneration tasks against one outcome table. Each case scripts the manager's id
 * reads and regeneration result, runs both tasks, and checks the notification, the manager calls,
 * the returned error and the log. Further tests check where each task reports a malformed proxy
 * header relative to its start record. They also check that the forced task appends the fixed
 * clock's Unix seconds to the endpoint id, with or without an endpoint header.
 */
#include <gtest/gtest.h>

#include "codec/base64.h"
#include "handler/task_handlers.h"
#include "handler/task_test_support.h"

namespace handler::testing {
namespace {

using RegenerateTaskTest = TaskTest;
using Task = protocol::RouteResult (*)(const handler&, protocol::Request&);

constexpr const char* kStarted = "INFO Regid Regeneration handler started...";
constexpr const char* kCheck = "CheckPrerequisitesToInstallLumarc tx-1";

// Wraps an id in a successful install-state result for the manager's scripted reads.
base::Result<lumarcmanager::InstallState> state(std::uint64_t regID) { return lumarcmanager::InstallState{regID}; }

TEST_F(RegenerateTaskTest, TurnsEveryRegenerationOutcomeIntoItsNotification) {
  const struct {
    std::string name;
    std::function<void(FakeManager&)> arrange;
    std::string status;
    std::string description;  // "P" stands for the task's failure pattern, filled with `detail`
    std::string detail;
    std::string regID;
    std::vector<std::string> calls;
    std::string logged;  // a record the outcome writes
    std::string error;   // returned beside the response
  } cases[] = {
      {"regenerated",
       [](FakeManager& m) { m.prerequisites = {state(1000), state(1001)}; },
       "success", "New RegID Generated Successfully for clone machine", "", "1001",
       {kCheck, "RegenerateRegID", kCheck},
       "INFO Regid regenerated successfully...New RegID for clone machine is 1001", ""},
      {"current id unreadable",
       [](FakeManager& m) { m.prerequisites = {base::Error("Invalid DcRegId 0")}; },
       "failure", "P", "Invalid DcRegId 0", "", {kCheck},
       "ERROR ErrRegIdFetchFailed Failed to fetch existing RegId. Error: Invalid DcRegId 0", "Invalid DcRegId 0"},
      {"no registered agent",
       [](FakeManager& m) { m.prerequisites = {state(0)}; },
       "failure", "Regid is empty...no need to regenerate Regid", "", "", {kCheck},
       "ERROR ErrRegIdNotFound Regid not found...no need to regenerate Regid for clone machine is 0",
       "regid not found...no need to regenerate Regid for clone machine"},
      {"regeneration failed",
       [](FakeManager& m) {
         // Only one read is scripted, because the regeneration failure ends the task before a
         // second read.
         m.prerequisites = {state(1000)};
         m.regenerateResult = base::Error("failed to stop service LumarcSRVACTL.service with err: exit status 5");
       },
       "failure", "P", "failed to stop service LumarcSRVACTL.service with err: exit status 5", "",
       {kCheck, "RegenerateRegID"},
       "ERROR ErrRegenerateRegID Failed to regenerate RegId. Error: failed to stop service LumarcSRVACTL.service "
       "with err: exit status 5",
       "failed to stop service LumarcSRVACTL.service with err: exit status 5"},
      {"new id unreadable",
       [](FakeManager& m) { m.prerequisites = {state(1000), base::Error("Invalid DcRegId abc")}; },
       "failure", "P", "Invalid DcRegId abc", "", {kCheck, "RegenerateRegID", kCheck},
       "ERROR ErrRegIdFetchFailed Failed to fetch RegId. Error: Invalid DcRegId abc", "Invalid DcRegId abc"},
      {"new id is 0",
       [](FakeManager& m) { m.prerequisites = {state(1000), state(0)}; },
       "failure", "RegId is Invalid. DCRegId: 0", "", "", {kCheck, "RegenerateRegID", kCheck}, "",
       "RegId is Invalid. DCRegId: 0"},
  };
  // Every case runs under both tasks; only the failure pattern and the endpoint the manager
  // receives differ.
  const struct {
    std::string name;
    Task task;
    std::string pattern;
    std::string endpoint;
  } tasks[] = {
      {"regeneration", regenerateRegIDTask, "Failed to generate new regid for clone machine: ", "ep-9"},
      {"forced regeneration", forceRegenerateRegIDTask, "Failed to generate force new RegID machine: ",
       "ep-9_1735787045"},
  };
  for (const auto& t : tasks) {
    for (const auto& c : cases) {
      SCOPED_TRACE(t.name + ": " + c.name);
      *manager_ = FakeManager();
      logLines_ = std::make_shared<logger::BufferWriter>();
      record_.log->SetWriter(logLines_);
      c.arrange(*manager_);

      const TaskOutcome out =
          run(t.task, request({{std::string(kEndpointHeader), "ep-9"},
                               {std::string(kProxyHeader), codec::EncodeBase64(R"({"IP":"10.0.0.1","Port":1})")}}));
      // E.g. "P" with detail "Invalid DcRegId 0" becomes the task's pattern text followed by that
      // detail.
      const std::string description = c.description == "P" ? t.pattern + c.detail : c.description;
      expectNotification(out, "reGenerateRegID", c.status, description, c.regID);
      std::vector<std::string> calls = c.calls;
      for (auto& call : calls) {
        // The table lists a bare "RegenerateRegID"; here it gains the task's endpoint and the
        // decoded proxy, which differ per task.
        if (call == "RegenerateRegID") call = "RegenerateRegID tx-1 endpoint=\"" + t.endpoint + "\" 10.0.0.1:1";
      }
      EXPECT_EQ(manager_->calls, calls);
      EXPECT_EQ(out.error, c.error);
      if (!c.logged.empty()) {
        EXPECT_NE(logIndex(c.logged), -1) << logText();
      }
      // The start record must be the first log record in every case, so nothing may be logged
      // before it.
      EXPECT_EQ(logIndex(kStarted), 0);
    }
  }
}

TEST_F(RegenerateTaskTest, ReportsABadProxyHeaderBeforeOrAfterStartingAsEachTaskDoes) {
  const struct {
    std::string name;
    Task task;
    std::string description;
    int startedRecords;
  } cases[] = {
      {"regeneration", regenerateRegIDTask,
       "Failed to generate new regid for clone machine: failed to decrypt base64 proxy setting with err: illegal "
       "base64 data at input byte 0",
       0},
      {"forced regeneration", forceRegenerateRegIDTask,
       "Failed to generate force new RegID machine: failed to decrypt base64 proxy setting with err: illegal base64 "
       "data at input byte 0",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the call list is cleared, since neither task reaches the manager here.
    manager_->calls.clear();
    logLines_ = std::make_shared<logger::BufferWriter>();
    record_.log->SetWriter(logLines_);
    // "*" is not base64, so proxy decoding fails at byte 0.
    const TaskOutcome out = run(c.task, request({{std::string(kProxyHeader), "*"}}));
    expectNotification(out, "reGenerateRegID", "failure", c.description);
    EXPECT_TRUE(manager_->calls.empty());
    // The plain task reports the proxy failure before logging its start record and the forced task
    // after it, hence 0 and 1.
    EXPECT_EQ(logCount(kStarted), c.startedRecords);
  }
}

TEST_F(RegenerateTaskTest, ForcedRegenerationSuffixesTheEndpointWithTheUnixTime) {
  // The empty endpoint leaves the header unset.
  for (const std::string endpoint : {"E", ""}) {
    SCOPED_TRACE(endpoint);
    *manager_ = FakeManager();
    // The id is 5 before and 6 after, so the success notification carries "6".
    manager_->prerequisites = {state(5), state(6)};
    protocol::Request r = request();
    if (!endpoint.empty()) r.Headers.SetKeyValue(std::string(kEndpointHeader), endpoint);
    const TaskOutcome out = run(forceRegenerateRegIDTask, r);
    expectNotification(out, "reGenerateRegID", "success", "New RegID Generated Successfully for clone machine", "6");
    // calls[1] is the regeneration call between the two id reads. Without a proxy header the
    // manager gets an empty proxy setting, not none.
    EXPECT_EQ(manager_->calls[1], "RegenerateRegID tx-1 endpoint=\"" + endpoint + "_1735787045\" empty-proxy");
  }
}

}  // namespace
}  // namespace handler::testing
