/*
 * Drives installTask through the TaskTest fixture with a FakeManager that records each call as a
 * string and returns scripted results, then checks the notification, the error returned beside it,
 * the manager's call sequence and the log. The table test walks each branch of the installation:
 * token and legacy configuration handling, an existing registration, cleanup of a corrupted
 * install and the registration check after installing. Further tests cover a pending site move in
 * the move-site file, which replaces the install when it succeeds and falls through to a normal
 * install when it fails, and proxy headers that cannot be read.
 */
#include <gtest/gtest.h>

#include "codec/base64.h"
#include "handler/task_handlers.h"
#include "handler/task_test_support.h"
#include "token_cipher.h"

namespace handler::testing {
namespace {

// Last message of any run that reached the installation; the early returns for proxy errors and
// completed moves never log it.
constexpr const char* kTerminating = "INFO Terminating Lumarc Installation Utility";

class InstallTaskTest : public TaskTest {
 protected:
  // An install request with a valid token for "tok-clear", an endpoint and a proxy at 10.0.0.1:3128.
  protocol::Request installRequest() const {
    // Encrypted with the record's current key, so the loop must set RegistrationTokenKey before
    // calling this.
    auto token = sandbox::EncryptRegistrationToken("tok-clear", record_.cfg->RegistrationTokenKey);
    EXPECT_TRUE(token.ok());
    return request({{std::string(kTokenHeader), token ? *token : ""},
                    {std::string(kEndpointHeader), "ep-9"},
                    {std::string(kProxyHeader), codec::EncodeBase64(R"({"IP":"10.0.0.1","Port":3128})")}});
  }
  // Builds one scripted prerequisites result; each check takes the next entry, so {state(0),
  // state(1000)} means not installed before and RegID 1000 after installing.
  static base::Result<lumarcmanager::InstallState> state(std::uint64_t regID, bool needsCleanup = false) {
    return lumarcmanager::InstallState{regID, needsCleanup};
  }
};

// Expected call records; the install records show the token passed on, the endpoint and the proxy
// address taken from the request.
constexpr const char* kAssert = "AssertLegacyConfigFile";
constexpr const char* kDelete = "DeleteSetupFolder";
constexpr const char* kCheck = "CheckPrerequisitesToInstallLumarc tx-1";
constexpr const char* kInstallWithToken = "InstallLumarc tx-1 token=\"tok-clear\" endpoint=\"ep-9\" 10.0.0.1:3128";
// An empty token is passed when decryption failed but the legacy configuration could be restored.
constexpr const char* kInstallWithoutToken = "InstallLumarc tx-1 token=\"\" endpoint=\"ep-9\" 10.0.0.1:3128";

TEST_F(InstallTaskTest, TurnsEveryInstallationOutcomeIntoItsNotification) {
  const struct {
    std::string name;
    // Adjusts the manager, the configuration or the request after the default valid install
    // request is built.
    std::function<void(FakeManager&, config::PluginConfig&, protocol::Request&)> arrange;
    std::string status;
    std::string description;
    std::string regID;
    std::vector<std::string> calls;
    std::string error;  // returned beside the response
  } cases[] = {
      {"installed and registered",
       [](FakeManager& m, auto&, auto&) { m.prerequisites = {state(0), state(1000)}; },
       "success", "Lumarc installed successfully", "1000",
       {kAssert, kDelete, kCheck, kInstallWithToken, kCheck}, ""},
      {"already installed",
       [](FakeManager& m, auto&, auto&) { m.prerequisites = {state(123)}; },
       "success", "Lumarc already installed", "123", {kAssert, kDelete, kCheck}, ""},
      {"token and legacy configuration both unusable",
       [](FakeManager& m, auto&, protocol::Request& r) {
         // Not hex, so decoding fails; together with the assert error this is the only case that
         // stops before DeleteSetupFolder, and the message shows the token only by its length.
         r.Headers.SetKeyValue(std::string(kTokenHeader), "zz");
         m.assertResult = base::Error("no LumarcMobile found in installation dir /q");
       },
       "failure",
       "Failed to decrypt registration Token with err: Failed to decode RegistrationToken : <redacted, 2 chars> with "
       "error : encoding/hex: invalid byte: U+007A 'z'  and failed to assert legacy config file: no LumarcMobile "
       "found in installation dir /q",
       "", {kAssert},
       "Failed to decrypt registration Token with err: Failed to decode RegistrationToken : <redacted, 2 chars> with "
       "error : encoding/hex: invalid byte: U+007A 'z'  and failed to assert legacy config file: no LumarcMobile "
       "found in installation dir /q"},
      {"undecryptable token installs from the existing configuration",
       [](FakeManager& m, auto&, protocol::Request& r) {
         // Valid hex that does not decrypt under the key; the restored legacy configuration lets
         // installation go on with an empty token.
         r.Headers.SetKeyValue(std::string(kTokenHeader), "00ff");
         m.prerequisites = {state(0), state(77)};
       },
       "success", "Lumarc installed successfully", "77",
       {kAssert, kDelete, kCheck, kInstallWithoutToken, kCheck}, ""},
      {"absent token and configuration installs nothing but asks the manager",
       [](FakeManager& m, auto&, protocol::Request& r) {
         // Rebuilds the headers without the token header; an absent token is handled like one that
         // does not decrypt.
         r.Headers = request({{std::string(kEndpointHeader), "ep-9"},
                              {std::string(kProxyHeader), codec::EncodeBase64(R"({"IP":"10.0.0.1","Port":3128})")}})
                         .Headers;
         m.prerequisites = {state(0), state(5)};
       },
       "success", "Lumarc installed successfully", "5",
       {kAssert, kDelete, kCheck, kInstallWithoutToken, kCheck}, ""},
      {"missing legacy configuration with a good token",
       [](FakeManager& m, auto&, auto&) {
         // A good token alone is enough, and the failed assert is not reported anywhere in the
         // answer.
         m.assertResult = base::Error("no LumarcMobile found in installation dir /q");
         m.prerequisites = {state(0), state(8)};
       },
       "success", "Lumarc installed successfully", "8",
       {kAssert, kDelete, kCheck, kInstallWithToken, kCheck}, ""},
      {"prerequisites check failed",
       [](FakeManager& m, auto&, auto&) {
         // One failing check stops the task, with the check's error both in the description and
         // returned beside the response.
         m.prerequisites = {base::Error("Invalid DcRegId 12a")};
       },
       "failure", "Failed to install Lumarc with err: Invalid DcRegId 12a", "", {kAssert, kDelete, kCheck},
       "Invalid DcRegId 12a"},
      {"corrupted installation, uninstall not allowed",
       [](FakeManager& m, auto&, auto&) { m.prerequisites = {state(0, true)}; },
       "failure", "Corrupted Lumarc installation found, Uninstalling Lumarc is not allowed.", "",
       {kAssert, kDelete, kCheck}, ""},
      {"corrupted installation, uninstall failed",
       [](FakeManager& m, config::PluginConfig& c, auto&) {
         // UninstallLumarc is false in a fresh PluginConfig, so cleanup is attempted only in cases
         // that set it.
         c.UninstallLumarc = true;
         m.prerequisites = {state(0, true)};
         // The uninstall failure ends the task before InstallLumarc is called.
         m.uninstallResult = base::Error("error occurred while uninstalling Lumarc, error: exit status 1");
       },
       "failure", "Failed to install Lumarc with err: error occurred while uninstalling Lumarc, error: exit status 1",
       "", {kAssert, kDelete, kCheck, "UninstallLumarc tx-1 10.0.0.1:3128"},
       "error occurred while uninstalling Lumarc, error: exit status 1"},
      {"corrupted installation cleaned up and installed",
       [](FakeManager& m, config::PluginConfig& c, auto&) {
         c.UninstallLumarc = true;
         // Cleanup succeeds, so installation proceeds with the token and the second check finds
         // RegID 31.
         m.prerequisites = {state(0, true), state(31)};
       },
       "success", "Lumarc installed successfully", "31",
       {kAssert, kDelete, kCheck, "UninstallLumarc tx-1 10.0.0.1:3128", kInstallWithToken, kCheck}, ""},
      {"installation failed",
       [](FakeManager& m, auto&, auto&) {
         // A failed install is not followed by a second prerequisites check.
         m.installResult = base::Error("failed to generate RegID via webpost with err: 503");
       },
       "failure", "Failed to install Lumarc with err: failed to generate RegID via webpost with err: 503", "",
       {kAssert, kDelete, kCheck, kInstallWithToken}, "failed to generate RegID via webpost with err: 503"},
      {"installed, no registration id",
       [](FakeManager& m, auto&, auto&) { m.prerequisites = {state(0), state(0)}; },
       "failure", "Lumarc installed but DCRegId not found", "",
       {kAssert, kDelete, kCheck, kInstallWithToken, kCheck}, ""},
      {"installed, registration id unreadable",
       [](FakeManager& m, auto&, auto&) { m.prerequisites = {state(0), base::Error("Invalid DcRegId x")}; },
       "failure", "Lumarc installed but DCRegId not found", "",
       {kAssert, kDelete, kCheck, kInstallWithToken, kCheck}, ""},
  };
  // A RegID of 0 and an unreadable RegID after installing give the same failure, with no error
  // beside it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *manager_ = FakeManager();
    *record_.cfg = config::PluginConfig();
    // Points the move-site lookup at the fixture's directory, where this test writes no file, so
    // no pending move is found.
    record_.cfg->MoveSiteDir = dir_.path().string();
    // A 32-character hex key, used both to encrypt the request's token and by the task to decrypt
    // it.
    record_.cfg->RegistrationTokenKey = "0123456789abcdef0123456789abcdef";
    // A fresh buffer for each case, so log counts and positions cover only this run.
    logLines_ = std::make_shared<logger::BufferWriter>();
    record_.log->SetWriter(logLines_);
    protocol::Request r = installRequest();
    // Runs after installRequest so a case can overwrite or replace the default headers.
    c.arrange(*manager_, *record_.cfg, r);

    const TaskOutcome out = run(installTask, r);
    expectNotification(out, "install", c.status, c.description, c.regID);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(manager_->calls, c.calls);

    // Started once, terminated once, and only after the notification was built.
    EXPECT_EQ(logCount("INFO Lumarc Installation process started"), 1);
    EXPECT_EQ(logCount(kTerminating), 1);
    // The notification is built and logged while the task runs, before the terminating message,
    // which must be the last one logged.
    EXPECT_LT(logIndex("INFO Sending response "), logIndex(kTerminating));
    EXPECT_EQ(logIndex(kTerminating), static_cast<int>(logMessages().size()) - 1);
    // The decrypted token must never appear in the log.
    EXPECT_EQ(logText().find("tok-clear"), std::string::npos);
  }
}

TEST_F(InstallTaskTest, LogsWhatItFoundAndWhyItStopped) {
  // Not installed before and an unreadable RegID after, which reaches every debug line of the
  // install path.
  manager_->prerequisites = {state(0), base::Error("Invalid DcRegId x")};
  (void)run(installTask, installRequest());
  EXPECT_NE(logIndex("DEBUG #DCRegID Found: 0"), -1);
  EXPECT_NE(logIndex("DEBUG #NeedsCleanup: false"), -1);
  EXPECT_NE(logIndex("INFO Lumarc Installed. Checking for DCRegId..."), -1);
  EXPECT_NE(logIndex("DEBUG Unable to read DCRegId after installation. Error: Invalid DcRegId x"), -1);

  // Swapping the writer drops earlier lines so the second run's messages are checked on their own.
  logLines_ = std::make_shared<logger::BufferWriter>();
  record_.log->SetWriter(logLines_);
  manager_->prerequisites = {state(42)};
  (void)run(installTask, installRequest());
  EXPECT_NE(logIndex("INFO Lumarc already Installed nothing to do ... exiting "), -1);
}

TEST_F(InstallTaskTest, AnswersAnUnreadableProxyHeaderBeforeInstalling) {
  const struct {
    std::string name;
    std::string header;
    std::string description;
  } cases[] = {
      {"not base64", "%%%", "failed to decrypt base64 proxy setting with err: illegal base64 data at input byte 0"},
      {"not JSON", codec::EncodeBase64("secret-pw"),
       "failed to Unmarshal Proxy Details with err: [json.exception.parse_error.101] parse error at line 1, column 1: "
       "syntax error while parsing value - invalid literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A pending move is recorded, yet no manager call may happen: the proxy header is parsed
    // before the move is tried.
    writeMoveSite(R"({"IsMoveSiteInitiated": true, "MoveToSite": "4711"})");
    protocol::Request r = installRequest();
    r.Headers.SetKeyValue(std::string(kProxyHeader), c.header);
    const TaskOutcome out = run(installTask, r);
    // The parser's message is used both as the description and as the returned error.
    expectNotification(out, "install", "failure", c.description);
    EXPECT_EQ(out.error, c.description);
    EXPECT_TRUE(manager_->calls.empty());
    // The early return skips the terminating log message.
    EXPECT_EQ(logCount(kTerminating), 0);
    // The decoded header content must not be echoed into the log.
    EXPECT_EQ(logText().find("secret-pw"), std::string::npos);
  }
}

TEST_F(InstallTaskTest, CompletesAPendingMoveInsteadOfInstalling) {
  // Records a pending move to site 4711 in the fixture's move-site file.
  writeMoveSite(R"({"IsMoveSiteInitiated": true, "MoveToSite": "4711"})");
  // The real manager clears the process-wide record once the move is done.
  manager_->onUpdateSiteID = [] { *config::Records().moveSiteConfig = config::MoveSiteConfig{}; };

  // Only UpdateSiteID is called; the installation steps are skipped and the answer is a moveAgent
  // success.
  const TaskOutcome out = run(installTask, installRequest());
  expectNotification(out, "moveAgent", "success", "Successfully moved agent to site 4711");
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(manager_->calls,
            std::vector<std::string>{"UpdateSiteID tx-1 endpoint=\"ep-9\" site=\"4711\" 10.0.0.1:3128"});
  const auto messages = logMessages();
  const int start = logIndex("INFO start move agent task");
  ASSERT_NE(start, -1);
  EXPECT_EQ(messages[start + 1], "INFO Check config values of moveagent cfg: IsMoveSiteInitiated true MoveToSite 4711");
  // The log after the move reads the cleared process-wide record, hence false and an empty site.
  EXPECT_NE(logIndex("INFO updated config values IsMoveSiteInitiated: false and SiteId:  "), -1);
  EXPECT_EQ(logCount("INFO Lumarc Installation process started"), 0);
  EXPECT_EQ(logCount(kTerminating), 0);
}

TEST_F(InstallTaskTest, InstallsAsUsualWhenThePendingMoveFailsAgain) {
  const struct {
    std::string name;
    std::string error;
  } cases[] = {
      {"uninstall failed", "error occurred while uninstalling Lumarc, error: exit status 1"},
      {"the move crashed", "crashed provkit plugin with error: std::bad_alloc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *manager_ = FakeManager();
    // Resets the process-wide records so a record loaded in an earlier case is not reused.
    config::Records() = {};
    logLines_ = std::make_shared<logger::BufferWriter>();
    record_.log->SetWriter(logLines_);
    writeMoveSite(R"({"IsMoveSiteInitiated": true, "MoveToSite": "4711"})");
    // Any UpdateSiteID error makes the task log it at ERROR and continue with a normal install.
    manager_->updateSiteResult = base::Error(c.error);
    manager_->prerequisites = {state(0), state(1001)};

    const TaskOutcome out = run(installTask, installRequest());
    expectNotification(out, "install", "success", "Lumarc installed successfully", "1001");
    // UpdateSiteID comes first, followed by the full install sequence with the token.
    EXPECT_EQ(manager_->calls,
              (std::vector<std::string>{"UpdateSiteID tx-1 endpoint=\"ep-9\" site=\"4711\" 10.0.0.1:3128", kAssert,
                                        kDelete, kCheck, kInstallWithToken, kCheck}));
    EXPECT_NE(logIndex("ERROR moveAgent failed now continue with normal process. Failed with error: " + c.error), -1);
    EXPECT_EQ(logCount(kTerminating), 1);
  }
}

TEST_F(InstallTaskTest, IgnoresAMoveSiteRecordWithoutAPendingMove) {
  // An uninitiated move, an empty target site and an unparsable file all count as no pending move,
  // so UpdateSiteID is never called.
  for (const std::string content : {R"({"IsMoveSiteInitiated": false, "MoveToSite": "4711"})",
                                    R"({"IsMoveSiteInitiated": true, "MoveToSite": ""})", "not json"}) {
    SCOPED_TRACE(content);
    *manager_ = FakeManager();
    config::Records() = {};
    writeMoveSite(content);
    manager_->prerequisites = {state(9)};
    const TaskOutcome out = run(installTask, installRequest());
    expectNotification(out, "install", "success", "Lumarc already installed", "9");
    EXPECT_EQ(manager_->calls, (std::vector<std::string>{kAssert, kDelete, kCheck}));
  }
}

}  // namespace
}  // namespace handler::testing
