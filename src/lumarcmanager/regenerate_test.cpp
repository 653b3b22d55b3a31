/*
 * Tests RegenerateRegID both ways. The fixture puts a script named systemctl first on PATH; it
 * logs "<verb> <name>" and fails while a marker file exists. A help-desk script logs its
 * arguments, fails its first few runs and then writes DCRegId=98765, and sleepFor only records its
 * waits. The tests compare the systemctl log, the help-desk run count, the recorded waits and the
 * new retry log lines against each case.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lumarcmanager/legacy_test_support.h"
#include "lumarcmanager/services.h"

namespace lumarcmanager {
namespace {

using testing::LegacyFile;

// A complete run: both stops, then both enables, then both starts, where the start names carry
// ".service".
constexpr std::string_view kFullServiceRun =
    "stop LumarcSRVACTL.service\nstop LumarcScheduler.service\nenable LumarcSRVACTL\nenable LumarcScheduler\n"
    "start LumarcSRVACTL.service\nstart LumarcScheduler.service\n";
// The prefix shared by every run that got past stopping and went no further than the help desk.
constexpr std::string_view kStopsOnly = "stop LumarcSRVACTL.service\nstop LumarcScheduler.service\n";
// Holds only another machine's section, so the update must append host-a's.
constexpr std::string_view kDeviceList = "[host-b]\nRegID=5\n";
// The two sleeps get different values so that the waits vector shows which of them ran.
constexpr int kStopSleep = 5;
constexpr int kHelpDeskSleep = 7;

// Writes an executable stand-in script.
void WriteProgram(const std::string& path, const std::string& script) {
  testsupport::WriteFile(path, script);
  // owner_all includes the execute bit, so the file can be run as a program.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The manager with stand-ins for systemctl (first on the search path) and the help-desk tool, each
// appending its arguments to a log, and a sleep that only records its waits.
class RegenerateTest : public testing::ManagerTest {
 protected:
  RegenerateTest() {
    std::filesystem::create_directories(bin);
    // DeviceList.ini is written here, so the directory must exist first.
    std::filesystem::create_directories(tree.dir / "lumarc/Configuration");
    // Fails for "<verb> <name>" when the file "fail-<verb>-<name>" exists beside it.
    WriteProgram(bin + "/systemctl", format::Sprintf("#!/bin/sh\necho \"$1 $2\" >> '%s'\n"
                                                     "if [ -e '%s/fail-'\"$1-$2\" ]; then exit 1; fi\n",
                                                     systemctlLog, bin));
    ::setenv("PATH", (bin + ":" + savedPath_).c_str(), 1);
    // Records the wait in seconds without sleeping, so the tests run fast and can compare the
    // waits.
    sleepFor = [this](std::chrono::seconds wait) { waits.push_back(wait.count()); };
    tree.config->StopProcessSleepInSeconds = kStopSleep;
    tree.config->QRXHelpDeskSleepInSeconds = kHelpDeskSleep;
  }
  ~RegenerateTest() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    // PATH and sleepFor are process-wide, so both are put back for later tests.
    sleepFor = savedSleep_;
  }

  // The installed agent with its help-desk tool, which fails its first `failures` runs and then
  // stores the new registration id 98765 as the real tool does.
  void InstallAgent(int failures) {
    Write(tree.InstalledFile(), LegacyFile("111"));
    Write(deviceList, std::string(kDeviceList));
    // The script counts its own log lines: with failures 1, the first run sees 1 and exits 1, and
    // the second sees 2 and goes on. With 0, the first run succeeds, and 99 never succeeds.
    WriteProgram(tree.dir / "lumarc/QRXHelpDesk",
                 format::Sprintf("#!/bin/sh\necho \"$*\" >> '%s'\n"
                                 "if [ \"$(wc -l < '%s')\" -le %d ]; then exit 1; fi\n"
                                 "sed -i 's/^DCRegId=.*/DCRegId=98765/' '%s'\n",
                                 helpDeskLog, helpDeskLog, failures, tree.InstalledFile()));
  }
  // Creates the marker file that the systemctl script checks for "<verb> <name>".
  void FailService(const std::string& verbAndName) { Write(bin + "/fail-" + verbAndName, ""); }
  // The help-desk script logs one line per run, so counting newlines gives the number of runs.
  std::size_t HelpDeskRuns() const {
    const std::string runs = Read(helpDeskLog);
    return static_cast<std::size_t>(std::count(runs.begin(), runs.end(), '\n'));
  }
  // The error records of the retries, whose codes start with "Err" and name the retry.
  std::vector<std::string> RetryLogs() const {
    // Only lines containing "retrying after" count, which excludes the final failure messages.
    std::vector<std::string> out;
    for (const std::string& line : records.Lines("ERROR")) {
      if (line.find("retrying after") != std::string::npos) out.push_back(line);
    }
    return out;
  }

  const std::string bin = tree.dir / "bin";
  const std::string systemctlLog = tree.dir / "systemctl.log";
  const std::string helpDeskLog = tree.dir / "helpdesk.log";
  const std::string deviceList = tree.dir / "lumarc/Configuration/DeviceList.ini";
  std::vector<std::int64_t> waits;

 private:
  const std::string savedPath_ = ::getenv("PATH") ? ::getenv("PATH") : "";
  // Member initialisers run before the constructor body, so these hold PATH and sleepFor from
  // before the fixture changed them.
  decltype(sleepFor) savedSleep_ = sleepFor;
};

// A clean run: the services are stopped, the ids cleared, the tool run once, and the services
// enabled and started, with no web request and no plug-in file.
TEST_F(RegenerateTest, InstalledAgentRegistersThroughItsHelpDeskWhileItsServicesAreDown) {
  InstallAgent(0);
  auto regenerated = manager->RegenerateRegID("tx-1", "ep-clone", nullptr);
  ASSERT_TRUE(regenerated) << regenerated.error().Message();
  EXPECT_EQ(*regenerated, 0u);

  EXPECT_EQ(Read(systemctlLog), kFullServiceRun);
  EXPECT_EQ(Read(helpDeskLog), "/registeragent\n");
  EXPECT_EQ(waits, (std::vector<std::int64_t>{kStopSleep, kHelpDeskSleep}));
  // The cloned ids were cleared before the tool ran; the tool stored the new one.
  const std::string installed = Read(tree.InstalledFile());
  // RegisterID now holds the endpoint id that UpdateRegisterID wrote before the tool ran.
  EXPECT_NE(installed.find("\nRegisterID=ep-clone\n"), std::string::npos) << installed;
  EXPECT_NE(installed.find("\nDCRegId=98765\n"), std::string::npos) << installed;
  // A device list without the machine's section gets one with an empty id.
  EXPECT_EQ(Read(deviceList), "[host-b]\nRegID=5\n\n[host-a]\nRegID=\n");
  // Reads the installed file back, where the id 98765 written by the tool is now the RegID.
  auto state = manager->CheckPrerequisitesToInstallLumarc("tx-1");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->RegID, 98765u);

  EXPECT_TRUE(server.Requests().empty());
  EXPECT_FALSE(Exists(tree.PluginFile()));
  const auto debug = records.Lines("DEBUG");
  // The debug line keeps the trailing space of its format.
  EXPECT_NE(std::find(debug.begin(), debug.end(),
                      "Invoked qrxhelpdesk from path : " + (tree.dir / "lumarc/QRXHelpDesk") + " "),
            debug.end());
}

TEST_F(RegenerateTest, RetriesAndFailuresOfTheServicesAndTheHelpDesk) {
  struct Case {
    std::string name;
    int helpDeskFailures;
    int helpDeskRetryCount, helpDeskFactor;
    int startRetryCount, startFactor;
    std::vector<std::string> failing;  // "<verb>-<service>" that systemctl refuses
    std::string wantError;             // "" for success
    std::string wantSystemctl;
    std::size_t wantHelpDeskRuns;
    std::vector<std::int64_t> wantWaits;
    std::vector<std::string> wantRetryLogs;
  };
  // Counts and factors: help-desk failures before success, help-desk retry count and factor, start retry
  // count and factor.
  const std::vector<Case> cases = {
      {"the first stop fails: nothing else happens", 0, 0, 0, 0, 0, {"stop-LumarcSRVACTL.service"},
       "failed to stop service LumarcSRVACTL.service with err: exit status 1", "stop LumarcSRVACTL.service\n", 0,
       {}, {}},
      {"help desk with no retries fails once: the services stay stopped", 99, 0, 0, 0, 0, {},
       "failed to invoke qrx helpdesk : after 0 retries", std::string(kStopsOnly), 1, {kStopSleep}, {}},
      {"help desk always failing with count 2 and factor 3 waits 2 and 6 seconds", 99, 2, 3, 0, 0, {},
       "failed to invoke qrx helpdesk : after 2 retries", std::string(kStopsOnly), 3, {kStopSleep, 2, 6},
       {"ErrQRXHelpDekFailed Failed Qrxhelp desk. retrying after 2 seconds retrycount 0",
        "ErrQRXHelpDekFailed Failed Qrxhelp desk. retrying after 6 seconds retrycount 1"}},
      {"help desk succeeding at its second run", 1, 2, 3, 0, 0, {}, "", std::string(kFullServiceRun), 2,
       {kStopSleep, 2, kHelpDeskSleep},
       {"ErrQRXHelpDekFailed Failed Qrxhelp desk. retrying after 2 seconds retrycount 0"}},
      {"a negative help-desk count runs no tool and goes on", 0, -1, 0, 0, 0, {}, "", std::string(kFullServiceRun),
       0, {kStopSleep, kHelpDeskSleep}, {}},
      {"enabling the second service fails", 0, 0, 0, 0, 0, {"enable-LumarcScheduler"},
       "failed to enable LumarcScheduler with err: exit status 1",
       std::string(kStopsOnly) + "enable LumarcSRVACTL\nenable LumarcScheduler\n", 1, {kStopSleep, kHelpDeskSleep},
       {}},
      {"a first service that never starts is tried twice and the second is not started", 0, 0, 0, 1, 3,
       {"start-LumarcSRVACTL.service"}, "failed to start service LumarcSRVACTL.service with err: exit status 1",
       std::string(kStopsOnly) +
           "enable LumarcSRVACTL\nenable LumarcScheduler\nstart LumarcSRVACTL.service\nstart LumarcSRVACTL.service\n",
       1, {kStopSleep, kHelpDeskSleep, 2},
       {"ErrFailedtoStartLegacyService Failed starting legacy services. retrying after 2 seconds retrycount 0"}},
      {"a negative start count starts nothing", 0, 0, 0, -1, 0, {}, "",
       std::string(kStopsOnly) + "enable LumarcSRVACTL\nenable LumarcScheduler\n", 1, {kStopSleep, kHelpDeskSleep},
       {}},
  };
  // Traced cases: count 2 with delay 3 gives three runs and waits of 2 and 6. One failure then
  // success gives two runs and one retry log. A negative help-desk count runs no tool and still
  // succeeds. A start count of 1 with delay 3 tries the first service twice, waits 2, and never
  // starts the second.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Logs and marker files from the previous case are removed so that each case sees only its own
    // calls and failures.
    std::filesystem::remove(systemctlLog);
    std::filesystem::remove(helpDeskLog);
    for (const auto& entry : std::filesystem::directory_iterator(bin)) {
      if (entry.path().filename().string().starts_with("fail-")) std::filesystem::remove(entry.path());
    }
    for (const std::string& failing : c.failing) FailService(failing);
    // Rewrites the installed file and the device list, undoing the previous case's edits.
    InstallAgent(c.helpDeskFailures);
    tree.config->QRXHelpDeskRetryCount = c.helpDeskRetryCount;
    tree.config->QRXHelpDeskRetryDelayInSeconds = c.helpDeskFactor;
    tree.config->LegacyServicesRegisterRetryCount = c.startRetryCount;
    tree.config->LegacyServicesRegisterRetryDelayInSeconds = c.startFactor;
    waits.clear();
    // Error records build up across cases, so only the lines logged after this point are compared.
    const std::size_t retryLogsBefore = RetryLogs().size();

    auto regenerated = manager->RegenerateRegID("tx-1", "ep-clone", nullptr);
    EXPECT_EQ(regenerated ? std::string() : regenerated.error().Message(), c.wantError);
    EXPECT_EQ(Read(systemctlLog), c.wantSystemctl);
    EXPECT_EQ(HelpDeskRuns(), c.wantHelpDeskRuns);
    EXPECT_EQ(waits, c.wantWaits);
    const auto retryLogs = RetryLogs();
    EXPECT_EQ(std::vector<std::string>(retryLogs.begin() + static_cast<std::ptrdiff_t>(retryLogsBefore),
                                       retryLogs.end()),
              c.wantRetryLogs);
    // When the first stop fails, nothing was edited, because the file edits come after the stop.
    if (c.failing == std::vector<std::string>{"stop-LumarcSRVACTL.service"}) {
      EXPECT_EQ(Read(tree.InstalledFile()), LegacyFile("111"));
      EXPECT_EQ(Read(deviceList), kDeviceList);
    }
  }
}

// Without an installed file, both plug-in files get RegisterID ep-clone and the DCRegId from the
// web reply. Exactly one request is sent, with no systemctl call and no wait.
TEST_F(RegenerateTest, WithoutAnInstalledAgentThePluginFilesAreRegisteredByWebPost) {
  Write(tree.PluginFile(), LegacyFile("111"));
  Write(tree.PluginBackup(), LegacyFile("111"));
  auto regenerated = manager->RegenerateRegID("tx-1", "ep-clone", nullptr);
  ASSERT_TRUE(regenerated) << regenerated.error().Message();
  EXPECT_EQ(*regenerated, 0u);

  // The new endpoint id is the RegisterID and the base of the GUID; the web post's id is stored.
  const std::string want =
      "[CONTROLLER_INFO]\nMemberId=M1\nSiteId=S1\n\n[MACHINE_INFO]\nMachineName=host-a\nRegisterID=ep-clone\n"
      "DCRegId=12345\nAgentType=SRVA\n";
  EXPECT_EQ(Read(tree.PluginFile()), want);
  EXPECT_EQ(Read(tree.PluginBackup()), want);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, testing::RegisterBody("ep-clone_1738343109"));
  EXPECT_FALSE(Exists(systemctlLog));
  EXPECT_TRUE(waits.empty());
}

TEST_F(RegenerateTest, WebPostWayFailures) {
  // A plug-in file that cannot be updated stops the regeneration before any web post.
  Write(tree.PluginFile(), "[MACHINE_INFO]\ngarbage\n");
  auto broken = manager->RegenerateRegID("tx-1", "ep-clone", nullptr);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message(), "failed to update " + tree.PluginFile() +
                                          " with error: line 2: key-value delimiter not found");
  EXPECT_TRUE(server.Requests().empty());

  // A refused registration is returned as the registration's error; the ids stay cleared.
  Write(tree.PluginFile(), LegacyFile("111"));
  // The refused registration's error is returned unwrapped, and the DCRegId cleared by the update
  // stays empty.
  server.registerReply = {500, "busy"};
  auto refused = manager->RegenerateRegID("tx-1", "ep-clone", nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "ERROR: Status: 500 , Response Body: busy, err <nil>");
  EXPECT_NE(Read(tree.PluginFile()).find("\nDCRegId=\n"), std::string::npos);
}

}  // namespace
}  // namespace lumarcmanager
