#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lumarcmanager/legacy_test_support.h"

namespace lumarcmanager {
namespace {

using testing::LegacyFile;

constexpr std::string_view kReleaseTarget = "/legacy/tfr_wpagentuninstallpid.asp";

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// The manager with an uninstall script configured as "uninstall.sh" in the installed agent's folder.
class UninstallTest : public testing::ManagerTest {
 protected:
  UninstallTest() { tree.config->LumarcUninstallLinux = "uninstall.sh"; }

  // Writes the script with mode 0750; when run it records its arguments in ran.log.
  void WriteScript(const std::string& body) {
    Write(script, "#!/bin/bash\necho \"$0\" >> '" + ranLog + "'\n" + body);
    ::chmod(script.c_str(), 0750);
  }
  bool ScriptRan() const { return Read(ranLog) == script + "\n"; }
  std::vector<std::string> Debug(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : records.Lines("DEBUG")) {
      if (line.starts_with(prefix)) out.push_back(line);
    }
    return out;
  }

  const std::string script = tree.dir / "lumarc/uninstall.sh";
  const std::string ranLog = tree.dir / "ran.log";
};

TEST_F(UninstallTest, MarkerLinesAreEmptiedByteForByteBeforeTheScriptRuns) {
  const std::string head = "#!/bin/bash\necho \"$0\" >> '" + ranLog + "'\n";
  const std::string original = head +
                               "/opt/Quadrel/tmptools/uninstall.sh --purge\n"
                               "echo removing   # keep\r\n"
                               "  sh /opt/Quadrel/tmptools/uninstall.sh\n"
                               "exit 0";
  Write(script, original);
  ::chmod(script.c_str(), 0750);
  Write(tree.PluginFile(), LegacyFile("111"));

  auto uninstalled = manager->UninstallLumarc("tx-1", nullptr);
  ASSERT_TRUE(uninstalled) << uninstalled.error().Message();
  // Line 3 and line 5 each leave two empty lines; the carriage return and the missing final line end stay.
  EXPECT_EQ(Read(script), head + "\n\necho removing   # keep\r\n\n\nexit 0");
  EXPECT_EQ(StatOf(script).st_mode & 07777, 0750u);
  EXPECT_TRUE(ScriptRan());
  EXPECT_EQ(Debug("LumarcUninstall script output: "),
            (std::vector<std::string>{"LumarcUninstall script output: removing"}));
  // The script path sends no web post and leaves the plug-in's files alone.
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(Read(tree.PluginFile()), LegacyFile("111"));
}

TEST_F(UninstallTest, AScriptWithoutTheMarkerIsNotTouched) {
  WriteScript("echo plain\n");
  const std::string before = Read(script);
  const struct stat statBefore = StatOf(script);

  ASSERT_TRUE(manager->UninstallLumarc("tx-1", nullptr));
  EXPECT_EQ(Read(script), before);
  const struct stat statAfter = StatOf(script);
  EXPECT_EQ(statAfter.st_ino, statBefore.st_ino);
  EXPECT_EQ(statAfter.st_mtim.tv_sec, statBefore.st_mtim.tv_sec);
  EXPECT_EQ(statAfter.st_mtim.tv_nsec, statBefore.st_mtim.tv_nsec);
  EXPECT_TRUE(ScriptRan());
  const auto info = records.Lines("INFO");
  EXPECT_NE(std::find(info.begin(), info.end(), "Content to remove not found in " + script + ". No changes made."),
            info.end());
}

TEST_F(UninstallTest, AFailingScriptIsAnErrorAndSendsNoWebPost) {
  WriteScript("echo half way\nexit 1\n");
  Write(tree.PluginFile(), LegacyFile("111"));
  auto uninstalled = manager->UninstallLumarc("tx-1", nullptr);
  ASSERT_FALSE(uninstalled);
  EXPECT_EQ(uninstalled.error().Message(), "error occurred while uninstalling Lumarc, error: exit status 1");
  EXPECT_TRUE(ScriptRan());
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(Read(tree.PluginFile()), LegacyFile("111"));
}

TEST_F(UninstallTest, TheScriptCannotWriteIntoTheResponseOrHoldUpTheTask) {
  // A background child keeps the output pipe open long after the script ended; what it prints late is not
  // waited for. Nothing reaches this process's own standard output, and standard input is empty.
  WriteScript("read -r line\n(sleep 3; echo ' late') &\necho -n \"input:[$line] early\"\n");
  ::testing::internal::CaptureStdout();
  auto uninstalled = manager->UninstallLumarc("tx-1", nullptr);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(uninstalled) << uninstalled.error().Message();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(Debug("LumarcUninstall script output: "),
            (std::vector<std::string>{"LumarcUninstall script output: input:[] early"}));
}

TEST_F(UninstallTest, WithoutAScriptTheRegistrationIsReleasedByWebPost) {
  Write(tree.PluginFile(), LegacyFile("111"));
  Write(tree.PluginBackup(), LegacyFile("111"));
  auto uninstalled = manager->UninstallLumarc("tx-1", nullptr);
  ASSERT_TRUE(uninstalled) << uninstalled.error().Message();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, kReleaseTarget);
  EXPECT_NE(requests[0].body.find("<regid>111</regid>"), std::string::npos) << requests[0].body;
  EXPECT_EQ(Read(tree.PluginFile()), LegacyFile(""));
  EXPECT_EQ(Read(tree.PluginBackup()), LegacyFile(""));

  // A refused release is the uninstall's error, and is logged.
  server.uninstallReply = {500, "busy"};
  auto refused = manager->UninstallLumarc("tx-2", nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "ERROR: Status: 500 , Response Body: busy, err <nil>");
  EXPECT_EQ(records.Lines("ERROR").back(),
            "ErrFailedToProcess failed to delete RegID via WebPost, error : ERROR: Status: 500 , Response Body: "
            "busy, err <nil>");
}

}  // namespace
}  // namespace lumarcmanager
