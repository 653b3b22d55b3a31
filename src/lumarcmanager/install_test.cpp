/*
 * Tests the manager's install steps against a temporary install tree and a fake legacy server that
 * answers token and registration requests. It covers reading the id from the file or the backup,
 * keeping both copies in place, and copy failures. It runs full installs on a fresh machine, a
 * backup-only machine, a machine missing only the file, and a machine with both copies. It also
 * covers install failures, and the setup-package operations that return empty results or an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lumarcmanager/legacy_test_support.h"

namespace lumarcmanager {
namespace {

using testing::LegacyFile;
using testing::RegisterBody;

// Adds a check of the last request the fake server received.
class InstallTest : public testing::ManagerTest {
 protected:
  // The request bytes the legacy server must have received for one registration of endpoint ep-9.
  void ExpectOneRegistration(std::string_view target, std::string_view memberID = "M1") {
    // Only the last request is checked, so a token GET before it does not matter.
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "POST");
    EXPECT_EQ(requests.back().target, target);
    // The expected body names endpoint ep-9 with a fixed suffix and the member id given, M1 by
    // default.
    EXPECT_EQ(requests.back().body, RegisterBody("ep-9_1738343109", memberID));
  }
};

TEST_F(InstallTest, CheckPrerequisites) {
  struct Case {
    std::string name;
    std::optional<std::string> installed, backup;  // nothing: the file is missing
    std::uint64_t wantRegID;
    std::string wantError;  // an error always means a clean-up is needed
  };
  // Kept for the expected error texts of the unreadable cases.
  const std::string installedPath = tree.InstalledFile();
  // A case with an installed file never consults the backup, so "77" in the second case is
  // ignored.
  const std::vector<Case> cases = {
      {"registered", LegacyFile("123"), std::nullopt, 123, ""},
      {"installed file wins over the backup", LegacyFile("123"), LegacyFile("77"), 123, ""},
      {"not registered", LegacyFile(""), std::nullopt, 0, ""},
      {"id zero", LegacyFile("0"), std::nullopt, 0, "Invalid DcRegId 0"},
      {"corrupted id", LegacyFile("12a"), std::nullopt, 0, "Invalid DcRegId 12a"},
      {"negative id", LegacyFile("-1"), std::nullopt, 0, "Invalid DcRegId -1"},
      {"id above 64 bits", LegacyFile("18446744073709551616"), std::nullopt, 0,
       "Invalid DcRegId 18446744073709551616"},
      {"backup only", std::nullopt, LegacyFile("77"), 77, ""},
      {"nothing installed", std::nullopt, std::nullopt, 0, ""},
      {"unreadable file", "[MACHINE_INFO]\nRegisterID=ep\n", std::nullopt, 0,
       "Lumarc installation found but failed to read " + installedPath +
           R"(. Error:error when getting key of section "MACHINE_INFO": key "DCRegId" not exists)"},
      {"binary file", std::string("\x7f" "ELF\0\x01", 6), std::nullopt, 0,
       "Lumarc installation found but failed to read " + installedPath +
           ". Error:line 1: key-value delimiter not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed for each case, so each starts from only the files it writes.
    std::filesystem::remove(tree.InstalledFile());
    std::filesystem::remove(tree.PluginBackup());
    if (c.installed) Write(tree.InstalledFile(), *c.installed);
    if (c.backup) Write(tree.PluginBackup(), *c.backup);
    auto state = manager->CheckPrerequisitesToInstallLumarc("tx");
    if (c.wantError.empty()) {
      ASSERT_TRUE(state) << state.error().Message();
      EXPECT_EQ(state->RegID, c.wantRegID);
      EXPECT_FALSE(state->NeedsCleanup);
    } else {
      ASSERT_FALSE(state);
      EXPECT_EQ(state.error().Message(), c.wantError);
    }
  }
  // Only the "nothing installed" case reaches the error log. Id and read errors are returned
  // without being logged.
  EXPECT_EQ(records.Lines("ERROR"),
            (std::vector<std::string>{"ErrFailedToProcess LumarcMobile.ini.backup not found at location : " +
                                      tree.PluginBackup()}));
}

TEST_F(InstallTest, AssertLegacyConfigFileKeepsBothCopies) {
  struct Case {
    std::string name;
    std::optional<std::string> file, backup;
    std::string wantError;
  };
  // The both-absent case must fail without creating either file.
  const std::vector<Case> cases = {
      {"both absent", std::nullopt, std::nullopt,
       "no LumarcMobile found in installation dir " + tree.config->QuadrelTempLocationLinuxDarwin},
      {"only the backup", std::nullopt, LegacyFile("5"), ""},
      {"only the file", LegacyFile("6"), std::nullopt, ""},
      {"both present", LegacyFile("7"), LegacyFile("8"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(tree.PluginFile());
    std::filesystem::remove(tree.PluginBackup());
    if (c.file) Write(tree.PluginFile(), *c.file);
    if (c.backup) Write(tree.PluginBackup(), *c.backup);
    auto status = manager->AssertLegacyConfigFile();
    if (!c.wantError.empty()) {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().Message(), c.wantError);
      EXPECT_FALSE(Exists(tree.PluginFile()));
      EXPECT_FALSE(Exists(tree.PluginBackup()));
      continue;
    }
    ASSERT_TRUE(status) << status.error().Message();
    // Each copy must end with its own content if it had any, or with the other's otherwise. "both
    // present" keeps 7 in the file and 8 in the backup.
    EXPECT_EQ(Read(tree.PluginFile()), c.file.value_or(*c.backup));
    EXPECT_EQ(Read(tree.PluginBackup()), c.backup.value_or(*c.file));
  }
}

TEST_F(InstallTest, AssertLegacyConfigFileCopyFailures) {
  // Every copy fails. The first call stops while making the backup, and after the rename the
  // second call stops while restoring the file.
  copyFile = [](const std::string&, const std::string&) -> base::Status { return base::Error("disk full"); };
  Write(tree.PluginFile(), LegacyFile(""));
  auto status = manager->AssertLegacyConfigFile();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "failed to create backup file TolvekMobile with error : disk full");

  // Moving the file to the backup's name leaves only the backup, which reaches the second copy
  // step.
  std::filesystem::rename(tree.PluginFile(), tree.PluginBackup());
  status = manager->AssertLegacyConfigFile();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "failed to create file TolvekMobile with error : disk full");
}

// The install task's calls in order on a machine with a token and no legacy file at all: the file is
// generated from the partner details, backed up, and registered, so both copies end with the new id.
TEST_F(InstallTest, FreshMachineWithTokenEndsRegistered) {
  // An all-empty proxy, passed by address along the generation path.
  const utils::ProxySetting proxy{"", 0, "", "", ""};
  // On a fresh machine neither copy exists, so the assertion fails before install.
  EXPECT_FALSE(manager->AssertLegacyConfigFile());
  auto before = manager->CheckPrerequisitesToInstallLumarc("tx");
  ASSERT_TRUE(before);
  // Having no file yet reads as id 0, not as an error.
  EXPECT_EQ(before->RegID, 0u);

  auto installed = manager->InstallLumarc("tx", "tok-1", "ep-9", &proxy);
  ASSERT_TRUE(installed) << installed.error().Message();

  auto after = manager->CheckPrerequisitesToInstallLumarc("tx");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->RegID, 12345u);

  const std::string file = Read(tree.PluginFile());
  EXPECT_EQ(Read(tree.PluginBackup()), file);
  // The generated file must carry the partner details from the token reply, the SRVA edition and
  // the new id, with the member id stored as M&1.
  for (const char* line : {"\nMemberId=M&1\n", "\nSiteId=S1\n", "\nControllerSSite=https://secondary.example\n",
                           "\nAgentType=SRVA\n", "\nDCRegId=12345\n"}) {
    EXPECT_NE(file.find(line), std::string::npos) << line;
  }
  const auto requests = server.Requests();
  // One GET for the token and one registration POST.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/agent/tokens/tok-1");
  // The member id M&1 is percent-encoded as M%261 in the query and written as M&amp;1 in the body.
  ExpectOneRegistration("/legacy/tfr_wplinuxreg.asp?mmid=M%261&sid=S1&rty=SRVA", "M&amp;1");
  const auto info = records.Lines("INFO");
  EXPECT_NE(std::find(info.begin(), info.end(), "Generated RegID via webpost. RegID: 12345"), info.end());
}

// The install task's calls in order on a machine that kept only the backup: the copy is made from it
// and registered.
TEST_F(InstallTest, BackupOnlyMachineEndsRegistered) {
  // A backup without an id. The assertion copies it into the file before install.
  Write(tree.PluginBackup(), LegacyFile(""));
  ASSERT_TRUE(manager->AssertLegacyConfigFile());
  auto before = manager->CheckPrerequisitesToInstallLumarc("tx");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->RegID, 0u);

  // No token and no proxy. With the file present nothing is prepared, and registration alone
  // writes 12345 into both copies.
  ASSERT_TRUE(manager->InstallLumarc("tx", "", "ep-9", nullptr));
  EXPECT_EQ(Read(tree.PluginFile()), LegacyFile("12345"));
  EXPECT_EQ(Read(tree.PluginBackup()), LegacyFile("12345"));
  auto after = manager->CheckPrerequisitesToInstallLumarc("tx");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->RegID, 12345u);
  ASSERT_EQ(server.Requests().size(), 1u);
  ExpectOneRegistration("/legacy/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=SRVA");
}

TEST_F(InstallTest, MissingFileIsRestoredFromTheBackupNotGenerated) {
  Write(tree.PluginBackup(), LegacyFile(""));
  // With a token but only the backup present, install restores instead of generating, so no token
  // request is made.
  ASSERT_TRUE(manager->InstallLumarc("tx", "tok-1", "ep-9", nullptr));
  // The restore writes into the Quadrel folder's temp location and works from there.
  EXPECT_EQ(Read(tree.RestoredFile()), LegacyFile(""));
  // The restore's chdir leaves the process working in the temp location.
  EXPECT_EQ(std::filesystem::current_path(), tree.dir.path() / "quadrel" / "tmp");
  // Registration updates the backup with the new id, while the restored copy keeps its empty id.
  EXPECT_EQ(Read(tree.PluginBackup()), LegacyFile("12345"));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);  // no token request
  ExpectOneRegistration("/legacy/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=SRVA");
}

TEST_F(InstallTest, PresentFileIsRegisteredUntouched) {
  // With both copies present nothing is prepared, and only the registration request is sent.
  Write(tree.PluginFile(), LegacyFile(""));
  Write(tree.PluginBackup(), LegacyFile(""));
  ASSERT_TRUE(manager->InstallLumarc("tx", "tok-1", "ep-9", nullptr));
  EXPECT_EQ(Read(tree.PluginFile()), LegacyFile("12345"));
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(InstallTest, InstallFailures) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string token;
    std::string want;
  };
  // The open error the restore's copy gives when the backup is missing.
  const std::string backupOpen = "open " + tree.PluginBackup() + ": no such file or directory";
  // The first case has neither token nor file, so install tries to restore from the missing
  // backup. The second fails generation at the token request. The third passes generation and
  // fails at registration.
  const std::vector<Case> cases = {
      {"no token and no file", [] {}, "", "failed to create LumarcMobile.ini with error : " + backupOpen},
      {"token resource refuses", [&] { server.tokenReply = {404, "no such token"}; }, "tok-1",
       "failed to create LumarcMobile.ini with error Error in getting partner details from token GET api : failed "
       "to get partner details: got HTTP response status 404"},
      {"registration refused",
       [&] {
         // Puts back the default token reply, which the previous case changed on the shared
         // server.
         server.tokenReply = testing::LegacyServer().tokenReply;
         server.registerReply = {500, "down"};
       },
       "tok-1",
       "failed to generate RegID via webpost with err: ERROR: Status: 500 , Response Body: down, err <nil>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed, so each case takes the generation or the restore branch.
    std::filesystem::remove(tree.PluginFile());
    std::filesystem::remove(tree.PluginBackup());
    c.arrange();
    auto status = manager->InstallLumarc("tx", c.token, "ep-9", nullptr);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Message(), c.want);
  }
}

TEST_F(InstallTest, SetupPackageOperationsDoNothing) {
  // These setup-package calls return empty results without error and send no requests. Only the
  // install from source fails.
  auto windows = manager->CheckPrerequisitesToInstallLumarcForWindows("tx", nullptr);
  ASSERT_TRUE(windows);
  EXPECT_EQ(*windows, (std::pair<std::string, bool>{"", false}));
  auto md5 = manager->GetZIPMD5("tx", nullptr);
  ASSERT_TRUE(md5);
  EXPECT_EQ(*md5, (std::pair<std::string, std::string>{"", ""}));
  manager->DeleteSetupFolder();
  auto fromSource = manager->InstallLumarcFromSource("/tmp/setup");
  ASSERT_FALSE(fromSource);
  EXPECT_EQ(fromSource.error().Message(), "Not yet implemented");
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace lumarcmanager
