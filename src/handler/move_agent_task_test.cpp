/*
 * Tests the move task against a scripted manager. Each body case checks the single UpdateSiteID
 * call and the site it received, the notification's status and text, the returned error and a log
 * record. Other tests show that manager failures come back verbatim as failure notifications, and
 * that the move-site file is read after the call even when the move fails.
 */
#include <gtest/gtest.h>

#include "codec/base64.h"
#include "handler/task_handlers.h"
#include "handler/task_test_support.h"

namespace handler::testing {
namespace {

using MoveAgentTaskTest = TaskTest;

// Breaks a text into lines of 76 characters, as MIME encoders do.
std::string mimeLines(const std::string& text) {
  std::string out;
  // Each chunk, the last possibly shorter, ends in CRLF, so the output always ends with a line
  // break.
  for (std::size_t i = 0; i < text.size(); i += 76) out += text.substr(i, 76) + "\r\n";
  return out;
}

TEST_F(MoveAgentTaskTest, ReadsTheDestinationSiteFromTheBody) {
  // The 120-character note pushes the encoded text past 76 characters so the line-broken case
  // really contains breaks. The trailing text after the object checks that the site is still read.
  const std::string padded = R"({"dest_site_id": "4711", "note": ")" + std::string(120, 'x') + R"("} trailing)";
  const struct {
    std::string name;
    std::optional<std::string> body;  // none: the request carries no body
    std::string site;                 // what reaches UpdateSiteID
    std::string logged;
  } cases[] = {
      {"base64 of the JSON object", codec::EncodeBase64(R"({"dest_site_id":"4711"})"), "4711",
       "INFO Site Id Updated 4711"},
      {"base64 broken into lines of 76", mimeLines(codec::EncodeBase64(padded)), "4711", "INFO Site Id Updated 4711"},
      {"JSON not base64", R"({"dest_site_id":"4711"})", "",
       "ERROR moveAgent decodeerror illegal base64 data at input byte 0"},
      {"no dest_site_id key", codec::EncodeBase64(R"({"site":"4711"})"), "", "INFO Site Id Updated "},
      {"base64 of JSON that is not an object", codec::EncodeBase64("4711"), "",
       "ERROR moveAgent decodeerror json: cannot unmarshal number 4711 into Go value of type TaskInput"},
      {"empty body", "", "", ""},
      {"no body", std::nullopt, "", "ERROR moveAgent getTaskInput failed as no request body was present"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *manager_ = FakeManager();
    // An empty expected site scripts the manager's blank-site refusal, so those cases take the
    // failure path.
    if (c.site.empty()) manager_->updateSiteResult = base::Error("ErrBlankSiteID");
    logLines_ = std::make_shared<logger::BufferWriter>();
    record_.log->SetWriter(logLines_);
    protocol::Request r = request({{std::string(kEndpointHeader), "ep-9"}});
    if (c.body) {
      // An empty string is sent as a request with no body, so the "empty body" case takes the
      // no-body path too.
      r.HasBody = !c.body->empty();
      r.Body = *c.body;
    }

    const TaskOutcome out = run(moveAgentTask, r);
    // There is exactly one call, with the endpoint from the header and no proxy, whatever the body
    // held.
    EXPECT_EQ(manager_->calls,
              std::vector<std::string>{"UpdateSiteID tx-1 endpoint=\"ep-9\" site=\"" + c.site + "\" no-proxy"});
    if (c.site.empty()) {
      expectNotification(out, "moveAgent", "failure", "Failed to move agent with err: ErrBlankSiteID");
      EXPECT_EQ(out.error, "ErrBlankSiteID");
      EXPECT_NE(logIndex("ERROR moveAgent Failed to move agent with Error: ErrBlankSiteID"), -1);
    } else {
      expectNotification(out, "moveAgent", "success", "Successfully moved agent to site 4711");
      EXPECT_EQ(out.error, "");
      EXPECT_NE(logIndex("INFO Agent was moved successfully to site 4711"), -1);
    }
    if (!c.logged.empty()) {
      EXPECT_NE(logIndex(c.logged), -1) << logText();
    }
  }
}

TEST_F(MoveAgentTaskTest, ReportsAFailedOrCrashedMoveAsAFailure) {
  // Both texts must come back verbatim in the failure description and as the returned error.
  for (const std::string error : {"error occurred while uninstalling Lumarc, error: exit status 1",
                                  "crashed provkit plugin with error: vector::_M_range_check"}) {
    SCOPED_TRACE(error);
    *manager_ = FakeManager();
    manager_->updateSiteResult = base::Error(error);
    protocol::Request r = request();
    r.HasBody = true;
    r.Body = codec::EncodeBase64(R"({"dest_site_id":"4711"})");
    const TaskOutcome out = run(moveAgentTask, r);
    expectNotification(out, "moveAgent", "failure", "Failed to move agent with err: " + error);
    EXPECT_EQ(out.error, error);
    // No endpoint header was set, so the endpoint is empty.
    EXPECT_EQ(manager_->calls, std::vector<std::string>{"UpdateSiteID tx-1 endpoint=\"\" site=\"4711\" no-proxy"});
  }
}

TEST_F(MoveAgentTaskTest, LoadsTheMoveSiteRecordAfterTheMove) {
  // This writes the move-site file from inside UpdateSiteID, so the test only passes if the file
  // is read after that call.
  manager_->onUpdateSiteID = [this] {
    writeMoveSite(R"({"IsMoveSiteInitiated": true, "MoveToSite": "4711"})");
  };
  // The move fails, which shows the file is read on failure too.
  manager_->updateSiteResult = base::Error("failed to generate RegID via webpost with err: 503");
  protocol::Request r = request();
  r.HasBody = true;
  r.Body = codec::EncodeBase64(R"({"dest_site_id":"4711"})");
  (void)run(moveAgentTask, r);
  ASSERT_NE(config::Records().moveSiteConfig, nullptr);
  EXPECT_TRUE(config::Records().moveSiteConfig->IsMoveSiteInitiated);
  EXPECT_EQ(config::Records().moveSiteConfig->MoveToSite, "4711");
}

}  // namespace
}  // namespace handler::testing
