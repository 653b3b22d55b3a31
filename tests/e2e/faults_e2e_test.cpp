// Faults around the real plug-in binary: full and read-only file systems, missing folders, peers that
// misbehave on the network, a kill at every step of a file replacement, and a child that leaves a
// process behind. Each task must still answer with a notification, and no file may be left torn.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/loopback_peer.h"
#include "e2e/task_fixture.h"

namespace e2e {
namespace {

const std::string kPendingMove = "{\n   \"IsMoveSiteInitiated\": true,\n   \"MoveToSite\": \"4711\"\n}\n";
const std::string kIdleMove = "{\n   \"IsMoveSiteInitiated\": false,\n   \"MoveToSite\": \"\"\n}\n";

// Returns the names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Fills the file system holding `folder` to the last byte.
void fillUp(const std::string& folder) {
  const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(4096, 'f');
  std::size_t size = block.size();
  while (size > 0) {
    const ssize_t n = ::write(fd, block.data(), size);
    if (n < 0 && errno == ENOSPC) {
      size /= 2;  // the last partly free page
    } else {
      ASSERT_GT(n, 0) << std::strerror(errno);
    }
  }
  ::close(fd);
}

// Tells whether `text` is the registered machine's INI text with some registration id (or none).
bool isWholeIni(const std::string& text) {
  const auto regID = IniValue(text, "DCRegId");
  if (!regID || (!regID->empty() && !IsDecimal(*regID))) return false;
  std::string expected = kRegisteredIni;
  expected.replace(expected.find("DCRegId=555"), std::string("DCRegId=555").size(), "DCRegId=" + *regID);
  return text == expected;
}

class FaultsTest : public TaskFixture {
 protected:
  void TearDown() override { unmountAll(); }

  void unmountAll() {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    mounts_.clear();
  }

  // Mounts a small tmpfs over `folder`; false where this process may not mount.
  bool mountTmpfs(const std::string& folder, const std::string& size) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return false;
    mounts_.push_back(folder);
    return true;
  }
  // Makes `folder` read-only in place (a bind mount over itself): mode bits alone do not stop root.
  bool mountReadOnly(const std::string& folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounts_.push_back(folder);
    return ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

  // Runs the plug-in on one task under strace with the given further strace arguments.
  Finished underStrace(sandbox::TaskRequestOptions options, std::vector<std::string> straceArgs) {
    Command command = taskCommand(std::move(options));
    straceArgs.insert(straceArgs.begin(), {"-f", "-qq"});
    straceArgs.push_back(command.Program);
    straceArgs.insert(straceArgs.end(), command.Args.begin(), command.Args.end());
    command.Program = kStrace;
    command.Args = std::move(straceArgs);
    return RunCommand(command);
  }

  static constexpr const char* kStrace = "/usr/bin/strace";
  std::vector<std::string> mounts_;
};

// One system call of the plug-in's main thread: the n-th call of that name, as strace's "when=" counts.
struct Step {
  std::string name;
  int nth = 0;
  std::string line;
};

// Returns the calls of the traced main process (lines "PID name(...") that touch a replacement's
// temporary file: its creation, writes, flush and rename.
std::vector<Step> replacementSteps(const std::string& trace) {
  std::vector<Step> steps;
  std::map<std::string, int> counts;
  std::istringstream lines(trace);
  std::string mainPID;
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    const auto paren = line.find('(');
    if (space == std::string::npos || paren == std::string::npos || paren < space) continue;
    const std::string pid = line.substr(0, space);
    if (mainPID.empty()) mainPID = pid;
    const std::string name = line.substr(space + 1, paren - space - 1);
    if (pid != mainPID || name.empty() || name.front() == '<') continue;
    const int nth = ++counts[name];
    if (line.find(".tmp-") != std::string::npos) steps.push_back({name, nth, line});
  }
  return steps;
}

constexpr const char* kCannotMount = "mounting a tmpfs or a bind mount is not permitted here (needs root)";

TEST_F(FaultsTest, DiskFullWhileWritingAnIniFileFailsTheTaskAndKeepsTheFile) {
  if (!mountTmpfs(plugin(""), "64k")) GTEST_SKIP() << kCannotMount;
  writePluginCopies(kRegisteredIni);
  fillUp(plugin(""));
  EXPECT_EQ(run(task(sandbox::Task::Regenerate)).Stdout,
            Notification("reGenerateRegID", "failure",
                         "Failed to generate new regid for clone machine: failed to update " +
                             plugin("LumarcMobile.ini") + " with error: write " + plugin("LumarcMobile.ini") +
                             ": no space left on device"));
  EXPECT_EQ(testsupport::ReadFile(plugin("LumarcMobile.ini")), kRegisteredIni);
  EXPECT_EQ(testsupport::ReadFile(plugin("LumarcMobile.ini.backup")), kRegisteredIni);
  EXPECT_EQ(namesIn(plugin("")), (std::vector<std::string>{"LumarcMobile.ini", "LumarcMobile.ini.backup", "filler"}));
  EXPECT_TRUE(received().empty());
}

// The move record's writes are best effort: the move itself goes on and is reported; the record on disk
// stays whole as it was.
TEST_F(FaultsTest, DiskFullWhileRecordingAMoveKeepsTheMoveFile) {
  if (!mountTmpfs(dir_ / "movesite", "64k")) GTEST_SKIP() << kCannotMount;
  testsupport::WriteFile(moveSiteFile(), kIdleMove);
  writePluginCopies(kRegisteredIni);
  fillUp(dir_ / "movesite");
  auto move = task(sandbox::Task::Move);
  move.site = "4711";
  EXPECT_EQ(run(move).Stdout, Notification("moveAgent", "success", "Successfully moved agent to site 4711"));
  EXPECT_EQ(testsupport::ReadFile(moveSiteFile()), kIdleMove);
  EXPECT_EQ(namesIn(dir_ / "movesite"),
            (std::vector<std::string>{"filler", "provkit_agent_plugin_move_site.json"}));
  expectPluginCopies("DCRegId", "1000");
}

TEST_F(FaultsTest, DiskFullWhileRotatingTheLogKeepsTheRotatedLogWhole) {
  const std::string logs = dir_ / "logs";
  std::filesystem::create_directories(logs);
  if (!mountTmpfs(logs, "1100k")) GTEST_SKIP() << kCannotMount;
  logPath_ = logs + "/plugin.log";
  // Just under the 1 MiB limit, so the first record rotates the file.
  const std::string oldLog(1024 * 1024 - 16, 'o');
  testsupport::WriteFile(logPath_, oldLog);
  writePluginCopies(kRegisteredIni);
  fillUp(logs);
  EXPECT_EQ(run(task(sandbox::Task::Install)).Stdout,
            Notification("install", "success", "Lumarc already installed", "555"));
  // The old log was moved aside whole; compressing it found no room and left nothing half written.
  const auto names = namesIn(logs);
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  EXPECT_EQ(names[0], "filler");
  EXPECT_EQ(names[1], "plugin-" + names[1].substr(7, names[1].size() - 11) + ".log");
  EXPECT_EQ(names[2], "plugin.log");
  EXPECT_EQ(testsupport::ReadFile(logs + "/" + names[1]), oldLog);
}

TEST_F(FaultsTest, ReadOnlyLegacyFilesFailTheTaskAndStayAsTheyWere) {
  struct Case {
    std::string name;
    bool agentInstalled;  // regeneration goes through the agent's own files and services
    std::string readOnly;
    std::string expected;
    std::string ranCommands;
  };
  // In this order: the second case installs the agent, which the first must not see.
  const std::vector<Case> cases = {
      {"plug-in's folder", false, plugin(""),
       "Failed to generate new regid for clone machine: failed to update " + plugin("LumarcMobile.ini") +
           " with error: open " + plugin("LumarcMobile.ini") + ": read-only file system",
       ""},
      {"installed agent's folder", true, lumarc(""),
       "Failed to generate new regid for clone machine: failed to update LumarcMobile.ini file: open " +
           lumarc("LumarcMobile.ini") + ": read-only file system",
       "systemctl stop LumarcSRVACTL.service\nsystemctl stop LumarcScheduler.service\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.agentInstalled) installLegacyAgent();
    writePluginCopies(kRegisteredIni);
    if (!mountReadOnly(c.readOnly)) GTEST_SKIP() << kCannotMount;
    EXPECT_EQ(run(task(sandbox::Task::Regenerate)).Stdout, Notification("reGenerateRegID", "failure", c.expected));
    EXPECT_EQ(ranCommands(), c.ranCommands);
    EXPECT_EQ(testsupport::ReadFile(plugin("LumarcMobile.ini")), kRegisteredIni);
    EXPECT_EQ(testsupport::ReadFile(plugin("LumarcMobile.ini.backup")), kRegisteredIni);
    if (c.agentInstalled) {
      EXPECT_EQ(testsupport::ReadFile(lumarc("LumarcMobile.ini")), kRegisteredIni);
    }
    EXPECT_TRUE(received().empty());
    unmountAll();
  }
}

TEST_F(FaultsTest, MissingOrUnusableInstallFolder) {
  writePluginCopies(kRegisteredIni);
  // No install folder: nothing to run, so the registration is released by web post.
  configChanges_["LumarcInstallationDirLinux"] = dir_ / "absent";
  EXPECT_EQ(run(task(sandbox::Task::Uninstall)).Stdout,
            Notification("uninstall", "success", "Lumarc Uninstalled successfully"));
  ASSERT_EQ(received().size(), 1u);
  expectRelease(received()[0], "555");

  // A file where the folder should be: the script's status cannot be read, so bash is asked to run it and fails.
  testsupport::WriteFile(dir_ / "notafolder", "");
  configChanges_["LumarcInstallationDirLinux"] = dir_ / "notafolder";
  EXPECT_EQ(run(task(sandbox::Task::Uninstall)).Stdout,
            Notification("uninstall", "failure",
                         "Failed to uninstall Lumarc with error : error occurred while uninstalling Lumarc, error: "
                         "exit status 126"));
  EXPECT_EQ(received().size(), 1u);
}

// Peers that answer what no client should take: each ends the registration with an error, no crash.
TEST_F(FaultsTest, MisbehavingLegacyServerEndsTheTaskWithAnError) {
  const auto redirectTo = [](std::string location) {
    return [location](int fd, const std::atomic<bool>&) {
      const std::string head = ReadRequestHead(fd);
      // Every hop names a new place, so only the hop limit ends a loop.
      const std::string next = location.empty() ? TextBetween(head, "POST ", " ") + "x" : location;
      SendAll(fd, "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + next +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    };
  };
  struct Case {
    std::string name;
    LoopbackPeer::Serve serve;
    std::string error;  // of the secondary page, the last one tried
  };
  // "<peer>" stands for the peer's base URL.
  const std::string registration = "<peer>/second/tfr_wplinuxreg.asp?mmid=P1&sid=S1&rty=SRVA";
  const std::vector<Case> cases = {
      {"endless body",
       [](int fd, const std::atomic<bool>& stopping) {
         ReadRequestHead(fd);
         const std::string chunk(64 * 1024, 'x');
         if (!SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n")) return;
         while (!stopping && SendAll(fd, chunk)) {
         }
       },
       "Post \"" + registration + "\": net/http: response body exceeds 16777216 bytes"},
      {"redirect loop", redirectTo(""), "Post \"" + registration + "xxxxxxxxxx\": stopped after 10 redirects"},
      {"redirect to ftp", redirectTo("ftp://127.0.0.1:21/reg"),
       "Post \"ftp://127.0.0.1:21/reg\": unsupported protocol scheme \"ftp\""},
      {"redirect to a file", redirectTo("file:///etc/passwd"),
       "Post \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writePluginCopies(kRegisteredIni);
    LoopbackPeer peer(c.serve);
    configChanges_["PrimaryWebPostURL"] = peer.url();
    configChanges_["SecondaryWebPostURL"] = peer.url() + "/second";
    std::string error = c.error;
    if (const auto at = error.find("<peer>"); at != std::string::npos) error.replace(at, 6, peer.url());
    EXPECT_EQ(run(task(sandbox::Task::Regenerate)).Stdout,
              Notification("reGenerateRegID", "failure", "Failed to generate new regid for clone machine: " + error));
    expectPluginCopies("DCRegId", "");
  }
}

// A legacy server that takes the connection and never answers: the configured time-out ends each attempt.
TEST_F(FaultsTest, SilentLegacyServerIsEndedByTheTimeOut) {
  LoopbackPeer silent([](int fd, const std::atomic<bool>& stopping) {
    ReadRequestHead(fd);
    WaitForStop(stopping);
  });
  writePluginCopies(kRegisteredIni);
  // The primary page refuses at once (nothing listens on port 1), so only the secondary's two attempts wait.
  configChanges_["PrimaryWebPostURL"] = "http://127.0.0.1:1";
  configChanges_["SecondaryWebPostURL"] = silent.url() + "/second";
  configChanges_["WebClientConfig"] = {{"timeoutMinute", 1}};
  // One minute passes in half a second; curl looks at its clock at least once a second.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  extraEnv_ = {std::string("LD_PRELOAD=") + PROVKIT_FAST_CLOCK, "PROVKIT_CLOCK_SPEED=120",
               // The preloaded clock comes before a sanitizer's run-time in the library list.
               std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0"};
  EXPECT_EQ(run(task(sandbox::Task::Regenerate)).Stdout,
            Notification("reGenerateRegID", "failure",
                         "Failed to generate new regid for clone machine: ErrClientOffline : Post \"" + silent.url() +
                             "/second/tfr_wplinuxreg.asp?mmid=P1&sid=S1&rty=SRVA\": context deadline exceeded "
                             "(client timeout exceeded while awaiting headers)"));
}

// A proxy that takes part of the request and hangs up: the request goes out directly instead.
TEST_F(FaultsTest, ProxyDroppingTheConnectionFallsBackToTheDirectRoute) {
  LoopbackPeer proxy([](int fd, const std::atomic<bool>&) {
    char buffer[16];
    (void)::recv(fd, buffer, sizeof buffer, 0);
  });
  writePluginCopies(kRegisteredIni);
  auto regenerate = task(sandbox::Task::Regenerate);
  regenerate.proxy = {"127.0.0.1", proxy.port(), "", "", "http"};
  EXPECT_EQ(run(regenerate).Stdout,
            Notification("reGenerateRegID", "success", "New RegID Generated Successfully for clone machine", "1000"));
  ASSERT_EQ(received().size(), 1u);
  expectRegistration(received()[0], kEndpoint);
  EXPECT_NE(testsupport::ReadFile(logFile()).find("Request with proxy failed with error: Post \"" + baseURL_ +
                                                  "/tfr_wplinuxreg.asp?mmid=P1&sid=S1&rty=SRVA\": EOF\n"),
            std::string::npos)
      << testsupport::ReadFile(logFile());
}

// A failing legacy page's body goes into the answer whole, so an answer can be large; the agent hanging up
// part way through it is logged, not fatal.
TEST_F(FaultsTest, AgentHangingUpDuringALargeAnswer) {
  const std::string body(1024 * 1024, 'b');
  LoopbackPeer legacy([&body](int fd, const std::atomic<bool>&) {
    ReadRequestHead(fd);
    SendAll(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body);
  });
  writePluginCopies(kRegisteredIni);
  configChanges_["PrimaryWebPostURL"] = legacy.url();
  Command command = taskCommand(task(sandbox::Task::Regenerate));
  command.StdoutReadLimit = 4096;
  const Finished finished = RunCommand(command);
  EXPECT_EQ(finished.TermSignal, 0);
  EXPECT_EQ(finished.ExitStatus, 0);
  EXPECT_EQ(finished.Stdout.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_LT(finished.Stdout.size(), body.size());
  EXPECT_NE(testsupport::ReadFile(logFile()).find("ERROR  Response-Failure Error while sending response "),
            std::string::npos);
}

// An uninstall script whose child outlives it, holding its output open: the task still answers at once.
TEST_F(FaultsTest, UninstallScriptLeavingABackgroundProcessIsAnsweredPromptly) {
  const std::string leftover = dir_ / "leftover.pid";
  testsupport::WriteFile(lumarc("LumarcUninstall.sh"),
                         "#!/bin/bash\nsleep 300 &\necho $! > '" + leftover + "'\necho uninstalled\n");
  const Finished finished = RunCommand(taskCommand(task(sandbox::Task::Uninstall)), std::chrono::seconds(30));
  const std::string pid = testsupport::ReadFile(leftover);
  if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
  EXPECT_EQ(finished.ExitStatus, 0);
  EXPECT_EQ(NormaliseTimes(finished.Stdout),
            Notification("uninstall", "success", "Lumarc Uninstalled successfully"));
  EXPECT_FALSE(pid.empty());
}

// A kill at any step of replacing the move record or an INI file leaves each file whole, old or new,
// and the next install finishes what the move began.
TEST_F(FaultsTest, KilledAtAnyStepOfAReplacementLeavesWholeFilesAndTheNextRunFinishes) {
  if (!std::filesystem::exists(kStrace)) GTEST_SKIP() << "strace is not installed";
  const auto arrange = [&] {
    std::filesystem::remove(moveSiteFile());
    for (const auto& name : namesIn(plugin(""))) std::filesystem::remove(plugin(name));
    writePluginCopies(kRegisteredIni);
    // The log file exists in every run, so every run makes the same calls.
    testsupport::WriteFile(logFile(), "");
  };
  auto move = task(sandbox::Task::Move);
  move.site = "4711";
  const std::string trace = dir_ / "trace.txt";
  arrange();
  const Finished traced =
      underStrace(move, {"-y", "-o", trace, "-e", "trace=openat,write,fsync,rename,renameat,renameat2"});
  ASSERT_EQ(NormaliseTimes(traced.Stdout), Notification("moveAgent", "success", "Successfully moved agent to site 4711"));
  const std::vector<Step> steps = replacementSteps(testsupport::ReadFile(trace));
  std::set<std::string> names;
  for (const Step& step : steps) names.insert(step.name);
  // Six replacements (the record twice, each INI file twice), each created, written, flushed and renamed.
  ASSERT_EQ(steps.size(), 24u) << testsupport::ReadFile(trace);
  ASSERT_EQ(names.size(), 4u) << testsupport::ReadFile(trace);

  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    arrange();
    const Finished killed = underStrace(move, {"-o", "/dev/null", "-e", "trace=" + step.name, "-e",
                                               "inject=" + step.name + ":signal=SIGKILL:when=" +
                                                   std::to_string(step.nth)});
    EXPECT_EQ(killed.Stdout, "");
    const std::string record = testsupport::ReadFile(moveSiteFile());
    EXPECT_TRUE(!std::filesystem::exists(moveSiteFile()) || record == kPendingMove || record == kIdleMove) << record;
    for (const char* name : {"LumarcMobile.ini", "LumarcMobile.ini.backup"}) {
      EXPECT_TRUE(isWholeIni(testsupport::ReadFile(plugin(name)))) << testsupport::ReadFile(plugin(name));
    }

    const std::string answer = run(task(sandbox::Task::Install)).Stdout;
    EXPECT_NE(answer.find("\"actionStatus\": \"success\""), std::string::npos) << answer;
    EXPECT_TRUE(!std::filesystem::exists(moveSiteFile()) || testsupport::ReadFile(moveSiteFile()) == kIdleMove);
    const std::string ini = testsupport::ReadFile(plugin("LumarcMobile.ini"));
    EXPECT_TRUE(isWholeIni(ini) && IsDecimal(*IniValue(ini, "DCRegId"))) << ini;
    EXPECT_EQ(testsupport::ReadFile(plugin("LumarcMobile.ini.backup")), ini);
  }
}

}  // namespace
}  // namespace e2e
