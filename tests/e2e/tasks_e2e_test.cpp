// Every task route through the real plug-in binary: a real request on standard input, a configuration
// that points into a temp tree and at a loopback provkit-sandbox playing the agent service and the legacy
// pages, and stand-ins for systemctl, the help-desk tool and the uninstall script that record their runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/task_fixture.h"

namespace e2e {
namespace {

class TasksTest : public TaskFixture {};

// The first install fetches the token and registers; the sandbox's first RegID, 1000 by default,
// appears in the notification and in both INI copies.
TEST_F(TasksTest, InstallOnAFreshMachineGeneratesBacksUpAndRegistersThenFindsItInstalled) {
  auto install = task(sandbox::Task::Install);
  install.token = "tok-1";
  EXPECT_EQ(run(install).Stdout, Notification("install", "success", "Lumarc installed successfully", "1000"));

  const std::string generated = testsupport::ReadFile(plugin("LumarcMobile.ini"));
  EXPECT_EQ(IniValue(generated, "MemberId"), "P1");
  EXPECT_EQ(IniValue(generated, "SiteId"), "S1");
  EXPECT_EQ(IniValue(generated, "AgentType"), "SRVA");
  EXPECT_EQ(IniValue(generated, "ControllerSSite"), "https://dc.example/secondary");
  expectPluginCopies("DCRegId", "1000");
  EXPECT_FALSE(std::filesystem::exists(moveSiteFile()));

  // Exactly two requests are expected: the token lookup by GET, then the registration post.
  const auto requests = received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/tokens/tok-1");
  expectRegistration(requests[1], kEndpoint);

  // The next install finds the registration and asks no server.
  EXPECT_EQ(run(install).Stdout, Notification("install", "success", "Lumarc already installed", "1000"));
  EXPECT_EQ(received().size(), 2u);
  EXPECT_EQ(ranCommands(), "");
  EXPECT_EQ(testsupport::ReadFile(dir_ / "plugin.log").find("tok-1"), std::string::npos);
}

TEST_F(TasksTest, AFailedMoveStaysPendingAndTheNextInstallCompletesIt) {
  writePluginCopies(kRegisteredIni);
  // The register=500 fault makes the sandbox refuse registration, so the move fails after the old
  // RegID was released.
  startSandbox({"--fail", "register=500"});
  auto move = task(sandbox::Task::Move);
  move.site = "4711";
  EXPECT_EQ(run(move).Stdout,
            Notification("moveAgent", "failure",
                         "Failed to move agent with err: failed to generate RegID via webpost with err: ERROR: "
                         "Status: 500 , Response Body: sandbox: forced failure\n, err <nil>"));
  // The move-site file keeps the move pending, along with its target site.
  EXPECT_EQ(testsupport::ReadFile(moveSiteFile()),
            "{\n   \"IsMoveSiteInitiated\": true,\n   \"MoveToSite\": \"4711\"\n}\n");
  // With no uninstall script the registration was released; the new one was refused.
  expectPluginCopies("DCRegId", "");
  auto requests = received();
  ASSERT_EQ(requests.size(), 2u);
  // 555 is the DCRegId in kRegisteredIni; with no uninstall script, the release goes by web post.
  expectRelease(requests[0], "555");
  expectRegistration(requests[1], kEndpoint);

  // This is set before the restart, since the first RegID is passed to the sandbox when it starts.
  firstRegID_ = 2000;
  startSandbox({});
  // A plain install finds the pending move and reports it as a moveAgent success.
  EXPECT_EQ(run(task(sandbox::Task::Install)).Stdout,
            Notification("moveAgent", "success", "Successfully moved agent to site 4711"));
  EXPECT_EQ(testsupport::ReadFile(moveSiteFile()),
            "{\n   \"IsMoveSiteInitiated\": false,\n   \"MoveToSite\": \"\"\n}\n");
  expectPluginCopies("DCRegId", "2000");
  requests = received();
  ASSERT_EQ(requests.size(), 4u);
  // The release carries an empty RegID because the failed move left DCRegId empty; requests 0 and
  // 1 remain from the first sandbox.
  expectRelease(requests[2], "");
  expectRegistration(requests[3], kEndpoint);
  EXPECT_EQ(ranCommands(), "");
}

TEST_F(TasksTest, MoveRunsTheUninstallScriptAndRegistersAnew) {
  installLegacyAgent();
  writePluginCopies(kRegisteredIni);
  auto move = task(sandbox::Task::Move);
  move.site = "4711";
  EXPECT_EQ(run(move).Stdout, Notification("moveAgent", "success", "Successfully moved agent to site 4711"));
  // The script ran once with no arguments; $* expands to nothing, which leaves a trailing space.
  EXPECT_EQ(ranCommands(), "uninstall script \n");
  EXPECT_EQ(testsupport::ReadFile(moveSiteFile()),
            "{\n   \"IsMoveSiteInitiated\": false,\n   \"MoveToSite\": \"\"\n}\n");
  expectPluginCopies("DCRegId", "1000");
  const auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  // Only the registration reached the sandbox; the script took the place of the release post.
  expectRegistration(requests[0], kEndpoint);
}

TEST_F(TasksTest, UninstallRunsTheCleanedLegacyScript) {
  installLegacyAgent();
  EXPECT_EQ(run(task(sandbox::Task::Uninstall)).Stdout,
            Notification("uninstall", "success", "Lumarc Uninstalled successfully"));
  // The line that calls the platform's own uninstaller was taken out before the script ran.
  EXPECT_EQ(ranCommands(), "uninstall script \n");
  // The echo line for the platform's uninstaller became an empty line, which shows as two newlines
  // in a row.
  EXPECT_EQ(testsupport::ReadFile(lumarc("LumarcUninstall.sh")),
            "#!/bin/bash\n"
            "echo \"uninstall script $*\" >> '" + calls() + "'\n"
            "\n\n"
            "rm -f '" + lumarc("LumarcMobile.ini") + "'\n");
  EXPECT_FALSE(std::filesystem::exists(lumarc("LumarcMobile.ini")));
  // No web post was sent, since the script did the uninstall.
  EXPECT_TRUE(received().empty());
}

TEST_F(TasksTest, UninstallWithoutScriptReleasesTheRegistrationByWebPost) {
  writePluginCopies(kRegisteredIni);
  EXPECT_EQ(run(task(sandbox::Task::Uninstall)).Stdout,
            Notification("uninstall", "success", "Lumarc Uninstalled successfully"));
  const auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  expectRelease(requests[0], "555");
  expectPluginCopies("DCRegId", "");

  // Without the proxy header the task stops before uninstalling.
  auto bare = task(sandbox::Task::Uninstall);
  // With the proxy header omitted, the task fails while parsing the proxy details, and the
  // notification names the install action.
  bare.proxyHeader = sandbox::ProxyHeader::Omit;
  EXPECT_EQ(run(bare).Stdout,
            Notification("install", "failure",
                         "Failed to Unmarshal Proxy Details with err: [json.exception.parse_error.101] parse error at "
                         "line 1, column 1: syntax error while parsing value - unexpected end of input; expected "
                         "'[', '{', or a literal"));
  // The count is still one, so the failed task sent nothing.
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(TasksTest, RegenerateByWebPostWhereTheLegacyAgentIsNotInstalled) {
  writePluginCopies(kRegisteredIni);
  EXPECT_EQ(run(task(sandbox::Task::Regenerate)).Stdout,
            Notification("reGenerateRegID", "success", "New RegID Generated Successfully for clone machine", "1000"));
  // RegisterID is set to the endpoint id, and DCRegId to the sandbox's first RegID.
  expectPluginCopies("RegisterID", kEndpoint);
  expectPluginCopies("DCRegId", "1000");
  const auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  expectRegistration(requests[0], kEndpoint);
  EXPECT_EQ(ranCommands(), "");
}

TEST_F(TasksTest, RegenerateThroughTheLegacyServicesWhereTheAgentIsInstalled) {
  installLegacyAgent();
  EXPECT_EQ(run(task(sandbox::Task::Regenerate)).Stdout,
            Notification("reGenerateRegID", "success", "New RegID Generated Successfully for clone machine", "9001"));
  EXPECT_EQ(ranCommands(),
            "systemctl stop LumarcSRVACTL.service\n"
            "systemctl stop LumarcScheduler.service\n"
            "QRXHelpDesk /registeragent\n"
            "systemctl enable LumarcSRVACTL\n"
            "systemctl enable LumarcScheduler\n"
            "systemctl start LumarcSRVACTL.service\n"
            "systemctl start LumarcScheduler.service\n");
  const std::string installed = testsupport::ReadFile(lumarc("LumarcMobile.ini"));
  EXPECT_EQ(IniValue(installed, "RegisterID"), kEndpoint);
  EXPECT_EQ(IniValue(installed, "DCRegId"), "9001");
  // The device list's RegID ends up empty.
  EXPECT_EQ(IniValue(testsupport::ReadFile(lumarc("Configuration/DeviceList.ini")), "RegID"), "");
  // No request was sent: this path goes through the legacy services instead of the web post.
  EXPECT_TRUE(received().empty());
}

TEST_F(TasksTest, ForcedRegenerationRegistersUnderATimeSuffixedEndpoint) {
  writePluginCopies(kRegisteredIni);
  // Seconds since the epoch, taken before the run, give a lower bound for the suffix.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_EQ(run(task(sandbox::Task::ForceRegenerate)).Stdout,
            Notification("reGenerateRegID", "success", "New RegID Generated Successfully for clone machine", "1000"));
  const auto registerID = IniValue(testsupport::ReadFile(plugin("LumarcMobile.ini")), "RegisterID");
  ASSERT_TRUE(registerID.has_value());
  const std::string prefix = std::string(kEndpoint) + "_";
  ASSERT_EQ(registerID->rfind(prefix, 0), 0u) << *registerID;
  ASSERT_TRUE(IsDecimal(registerID->substr(prefix.size()))) << *registerID;
  // The suffix is a Unix time no earlier than the moment taken before the run.
  EXPECT_GE(std::stoll(registerID->substr(prefix.size())), before);
  expectPluginCopies("DCRegId", "1000");
  const auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  // The registration's GUID must begin with the suffixed id and "_".
  expectRegistration(requests[0], *registerID);
}

}  // namespace
}  // namespace e2e
