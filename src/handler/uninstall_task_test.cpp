/*
 * Tests the uninstall task through the shared fixture, which has a fake manager that records its
 * calls and a log buffer. The first test feeds bad proxy headers. It checks that each is answered
 * as an install failure, that the manager is never called, and that a password inside the header
 * stays out of the log. The second test replays success and failure from the manager, and checks
 * the notification, the recorded call, the route error and the log lines.
 */
#include <gtest/gtest.h>

#include "codec/base64.h"
#include "handler/task_handlers.h"
#include "handler/task_test_support.h"

namespace handler::testing {
namespace {

using UninstallTaskTest = TaskTest;

TEST_F(UninstallTaskTest, DecodesItsOwnProxyHeaderStrictly) {
  const std::string emptyInput =
      "Failed to Unmarshal Proxy Details with err: [json.exception.parse_error.101] parse error at line 1, column 1: "
      "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal";
  const struct {
    std::string name;
    std::optional<std::string> header;  // none leaves the header out
    std::string description;
  } cases[] = {
      {"absent header", std::nullopt, emptyInput},
      {"empty header", "", emptyInput},
      {"blank before the base64 text", " " + codec::EncodeBase64("{}"),
       "Failed to decrypt base64 proxy setting with err: illegal base64 data at input byte 0"},
      {"not JSON, with a password in it", codec::EncodeBase64(R"({"IP":"p","Password":s3cret})"),
       "Failed to Unmarshal Proxy Details with err: [json.exception.parse_error.101] parse error at line 1, "
       "column 22: syntax error while parsing value - invalid literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake manager lives across loop iterations, so its recorded calls are cleared for each
    // case.
    manager_->calls.clear();
    protocol::Request r = request();
    // The header is set only for present cases. The absent case sends the request without it.
    if (c.header) r.Headers.SetKeyValue(std::string(kProxyHeader), *c.header);
    const TaskOutcome out = run(uninstallTask, r);
    expectNotification(out, "install", "failure", c.description);
    // The route's error is the description's text after "err: " (five characters). For the
    // blank-prefixed header this is "illegal base64 data at input byte 0".
    EXPECT_EQ(c.description.substr(c.description.find("err: ") + 5), out.error);
    EXPECT_TRUE(manager_->calls.empty());
    // The password from the fourth case must not reach any log line, not even through the parse
    // error.
    EXPECT_EQ(logText().find("s3cret"), std::string::npos);
  }
}

TEST_F(UninstallTaskTest, ReportsTheUninstallOutcome) {
  const struct {
    std::string name;
    std::string header;
    base::Status result;
    std::string status;
    std::string description;
    std::string call;
  } cases[] = {
      {"uninstalled with an empty proxy", codec::EncodeBase64("{}"), base::Ok(), "success",
       "Lumarc Uninstalled successfully", "UninstallLumarc tx-1 empty-proxy"},
      {"uninstalled through a proxy", codec::EncodeBase64(R"({"IP":"10.1.1.1","Port":8080})"), base::Ok(),
       "success", "Lumarc Uninstalled successfully", "UninstallLumarc tx-1 10.1.1.1:8080"},
      {"uninstall failed", codec::EncodeBase64("{}"),
       base::Error("error occurred while uninstalling Lumarc, error: exit status 3"), "failure",
       "Failed to uninstall Lumarc with error : error occurred while uninstalling Lumarc, error: exit status 3",
       "UninstallLumarc tx-1 empty-proxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *manager_ = FakeManager();
    // Each case starts from a fresh fake, then sets the status its uninstall call returns.
    manager_->uninstallResult = c.result;
    // A new buffer for each case lets logIndex search only this case's lines.
    logLines_ = std::make_shared<logger::BufferWriter>();
    record_.log->SetWriter(logLines_);

    const TaskOutcome out = run(uninstallTask, request({{std::string(kProxyHeader), c.header}}));
    expectNotification(out, "uninstall", c.status, c.description);
    // The fake records the transaction id and the proxy, written as "empty-proxy" for "{}" and as
    // IP:port otherwise.
    EXPECT_EQ(manager_->calls, std::vector<std::string>{c.call});
    EXPECT_NE(logIndex("DEBUG Uninstalling Lumarc...."), -1);
    // A failing case must also log the error under the Failed-To-UnInstallLumarc tag, with the
    // same text as the notification.
    if (c.result) {
      EXPECT_EQ(out.error, "");
      EXPECT_NE(logIndex("INFO Lumarc Uninstalled successfully!!"), -1);
    } else {
      EXPECT_EQ(out.error, c.result.error().Message());
      EXPECT_NE(logIndex("ERROR Failed-To-UnInstallLumarc " + c.description), -1);
    }
  }
}

}  // namespace
}  // namespace handler::testing
