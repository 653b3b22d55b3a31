/*
 * Tests the move to another site through UpdateSiteID, with the move-site file kept in the
 * temporary tree and the process-wide record reset around each test. WriteScript installs an
 * uninstall script that appends the move file, and whether the backup exists, to a log, so a test
 * can check the state seen halfway through the move. The fixture's server records every request,
 * and its targets and bodies show whether the release and the registration went out. The cases
 * cover a blank site, a backup taken from the installed file, an unreadable move file, failing
 * steps that leave the move pending, and thrown faults that the guard clears.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/records.h"
#include "json/decode.h"
#include "lumarcmanager/legacy_test_support.h"

namespace lumarcmanager {
namespace {

using testing::LegacyFile;

// The release goes out only when the uninstall has no script to run; the registration target
// carries the member and site read from the legacy file.
constexpr std::string_view kReleaseTarget = "/legacy/tfr_wpagentuninstallpid.asp";
constexpr std::string_view kRegisterTarget = "/legacy/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=SRVA";

// The manager with its move-site file in the temporary tree and a fresh process-wide record.
class MoveSiteTest : public testing::ManagerTest {
 protected:
  MoveSiteTest() {
    // Places the move-site file inside the tree, at the path held in moveFile.
    tree.config->MoveSiteDir = tree.dir / "plugin";
    // A relative name; the script that WriteScript writes under lumarc/ is the one the uninstall
    // runs.
    tree.config->LumarcUninstallLinux = "uninstall.sh";
    // loadMoveSiteRecord reuses any record already held in config::Records, so a record left by an
    // earlier test would hide what the file now holds.
    config::Records() = {};
  }
  // Cleared again so that later tests in the same process start without this test's record.
  ~MoveSiteTest() override { config::Records() = {}; }

  // An uninstall script that records the move-site file and whether the backup exists while it runs.
  void WriteScript(int exitStatus) {
    // The cat comes first, so the log holds the move file's JSON followed by "backup present" when
    // the backup exists; the exit status then decides whether the uninstall fails.
    Write(script, format::Sprintf("#!/bin/bash\ncat '%s' >> '%s'\n[ -e '%s' ] && echo backup present >> '%s'\n"
                                  "exit %d\n",
                                  moveFile, seenLog, tree.PluginBackup(), seenLog, exitStatus));
    ::chmod(script.c_str(), 0700);
  }
  config::MoveSiteConfig MoveFile() const {
    config::MoveSiteConfig record;
    // On a file that cannot be decoded, the test fails and shows the file's text.
    EXPECT_TRUE(json::DecodeText(Read(moveFile), record, "MoveSiteConfig")) << Read(moveFile);
    return record;
  }
  void ExpectMove(const config::MoveSiteConfig& got, bool initiated, std::string_view site) const {
    EXPECT_EQ(got.IsMoveSiteInitiated, initiated);
    EXPECT_EQ(got.MoveToSite, site);
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> out;
    for (const auto& request : server.Requests()) out.push_back(request.target);
    return out;
  }

  // The name that config::MoveSiteFilePath is expected to give inside MoveSiteDir.
  const std::string moveFile = tree.dir / "plugin/provkit_agent_plugin_move_site.json";
  const std::string script = tree.dir / "lumarc/uninstall.sh";
  const std::string seenLog = tree.dir / "seen.log";
};

// A blank site returns before the record is loaded or written, so no file, backup or request
// appears and only the one error line is logged.
TEST_F(MoveSiteTest, ABlankSiteChangesNothing) {
  Write(tree.PluginFile(), LegacyFile("111"));
  auto moved = manager->UpdateSiteID("tx-1", "ep-1", "", nullptr);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().Message(), "ErrBlankSiteID");
  EXPECT_FALSE(Exists(moveFile));
  EXPECT_FALSE(Exists(tree.PluginBackup()));
  EXPECT_EQ(Read(tree.PluginFile()), LegacyFile("111"));
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(records.Lines("ERROR"), (std::vector<std::string>{"MoveAgent SiteID provided is blank"}));
}

// With neither the plug-in file nor its backup present, the installed file is copied to the
// backup. Because a script is present, only the registration request goes out.
TEST_F(MoveSiteTest, WithNeitherPluginFileTheInstalledFileIsBackedUpBeforeTheScriptRuns) {
  Write(tree.InstalledFile(), LegacyFile("111"));
  WriteScript(0);

  auto moved = manager->UpdateSiteID("tx-1", "ep-1", "4711", nullptr);
  ASSERT_TRUE(moved) << moved.error().Message();
  // While the script ran, the move was recorded as pending and the backup was in place.
  config::MoveSiteConfig seen;
  const std::string seenText = Read(seenLog);
  // The seen log starts with the move file exactly as it stood while the script ran.
  ASSERT_TRUE(json::DecodeText(seenText, seen, "MoveSiteConfig")) << seenText;
  ExpectMove(seen, true, "4711");
  EXPECT_TRUE(seenText.ends_with("}\nbackup present\n")) << seenText;
  // The registration read the backup and stored the new id there; the move is cleared.
  EXPECT_EQ(Read(tree.PluginBackup()), LegacyFile("12345"));
  EXPECT_EQ(Targets(), (std::vector<std::string>{std::string(kRegisterTarget)}));
  // After the install succeeds, both the file and the in-memory record read as not initiated, with
  // an empty site.
  ExpectMove(MoveFile(), false, "");
  ASSERT_NE(config::Records().moveSiteConfig, nullptr);
  ExpectMove(*config::Records().moveSiteConfig, false, "");
}

// "not json" makes the read fail, so the empty fallback record is used and the move goes on. With
// no script, the uninstall sends the release request instead.
TEST_F(MoveSiteTest, AnUnreadableMoveFileDoesNotStopAMoveWithoutScript) {
  std::filesystem::create_directories(tree.dir / "plugin");
  Write(moveFile, "not json");
  Write(tree.PluginFile(), LegacyFile("111"));

  auto moved = manager->UpdateSiteID("tx-1", "ep-1", "4711", nullptr);
  ASSERT_TRUE(moved) << moved.error().Message();
  // The backup was made from the plug-in's file; the release went out, then the new registration.
  EXPECT_EQ(Targets(), (std::vector<std::string>{std::string(kReleaseTarget), std::string(kRegisterTarget)}));
  // The release carries the old registration id read from the backup.
  EXPECT_NE(server.Requests()[0].body.find("<regid>111</regid>"), std::string::npos);
  EXPECT_EQ(Read(tree.PluginFile()), LegacyFile("12345"));
  EXPECT_EQ(Read(tree.PluginBackup()), LegacyFile("12345"));
  ExpectMove(MoveFile(), false, "");
  ExpectMove(*config::Records().moveSiteConfig, false, "");
}

// Any failure returns before the final updateMoveStatusFile, so the file and the record both keep
// initiated with site 4711.
TEST_F(MoveSiteTest, AFailedStepLeavesTheMovePending) {
  struct Case {
    std::string name;
    int scriptStatus;
    testing::Reply registerReply;
    std::string wantError;
    std::string wantLogged;  // "" when nothing specific is logged
  };
  // A script exit of 1 fails UninstallLumarc, whose log line has a double space because its format
  // starts with a space. A 500 reply fails InstallLumarc, and its error is returned without that
  // line.
  const std::vector<Case> cases = {
      {"uninstall script fails", 1, {200, "OK|Registered|12345"},
       "error occurred while uninstalling Lumarc, error: exit status 1",
       "ErrFailedToUninstallLumarc  1.0 error: error occurred while uninstalling Lumarc, error: exit status 1"},
      {"registration refused", 0, {500, "busy"},
       "failed to generate RegID via webpost with err: ERROR: Status: 500 , Response Body: busy, err <nil>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no held record, so the record is loaded afresh.
    config::Records() = {};
    Write(tree.PluginFile(), LegacyFile("111"));
    WriteScript(c.scriptStatus);
    server.registerReply = c.registerReply;

    auto moved = manager->UpdateSiteID("tx-1", "ep-1", "4711", nullptr);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().Message(), c.wantError);
    ExpectMove(MoveFile(), true, "4711");
    ExpectMove(*config::Records().moveSiteConfig, true, "4711");
    if (!c.wantLogged.empty()) {
      EXPECT_EQ(records.Lines("ERROR").back(), c.wantLogged);
    }
  }
}

// The replaced copyFile throws after the move was marked pending and before the uninstall. The
// guard must clear the mark, send no request and return the wrapped message.
TEST_F(MoveSiteTest, TheGuardClearsTheMoveAndReportsAFailure) {
  struct Case {
    std::string name;
    std::function<void()> fault;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"standard exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {"anything else thrown", [] { throw 42; }, "unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(tree.PluginFile(), LegacyFile("111"));
    // With the backup gone, moveToSite calls copyFile for it, which is where the fault is raised.
    std::filesystem::remove(tree.PluginBackup());
    copyFile = [&](const std::string&, const std::string&) -> base::Status {
      c.fault();
      return base::Ok();
    };

    auto moved = manager->UpdateSiteID("tx-1", "ep-1", "4711", nullptr);
    ASSERT_FALSE(moved);
    // A throw that is not a std::exception is reported as "unknown exception".
    EXPECT_EQ(moved.error().Message(), "crashed provkit plugin with error: " + c.what);
    ExpectMove(MoveFile(), false, "");
    ExpectMove(*config::Records().moveSiteConfig, false, "");
    EXPECT_TRUE(server.Requests().empty());
    // The logged line is the MoveAgent code, the fault, then the trace text, which starts with
    // "call stack:".
    const std::string logged = records.Lines("ERROR").back();
    EXPECT_TRUE(logged.starts_with("MoveAgent crashed provkit plugin with error: " + c.what +
                                   " and trace is : call stack:"))
        << logged;
  }
}

}  // namespace
}  // namespace lumarcmanager
