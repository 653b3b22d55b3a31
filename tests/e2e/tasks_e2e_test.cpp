// Every task route through the real plug-in binary: a real request on standard input, a configuration
// that points into a temp tree and at a loopback provkit-sandbox playing the agent service and the legacy
// pages, and stand-ins for systemctl, the help-desk tool and the uninstall script that record their runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/process_runner.h"
#include "support/temp_dir.h"
#include "task_request.h"

namespace e2e {
namespace {

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kRequestID = "e2e-1";
constexpr const char* kEndpoint = "ep-77";

// The plug-in's copy of the legacy configuration of a registered machine.
constexpr const char* kRegisteredIni =
    "[CONTROLLER_INFO]\nMemberId=P1\nSiteId=S1\n\n"
    "[MACHINE_INFO]\nMachineName=host1\nRegisterID=old-ep\nDCRegId=555\nAgentType=SRVA\n";

// Returns a JSON string literal as the plug-in writes it: "<", ">" and "&" escaped as well.
std::string jsonText(const std::string& text) {
  std::string out;
  for (char c : nlohmann::json(text).dump()) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

// Returns the whole output of a status notification as the agent receives it, times normalised.
std::string notification(const std::string& action, const std::string& status, const std::string& description,
                         const std::string& regID = "") {
  const std::string name = action == "reGenerateRegID" ? "reGenerateRegID" : "agentInstallNotification";
  return "HTTP/1.1 200 OK\r\n"
         "Connection: close\r\n"
         "Content-Type: text/json\r\n"
         "Velvane-Platform-Message: true\r\n"
         "Velvane-Plugin-Broker-Path: /" + name + "\r\n"
         "Velvane-Plugin-Force-Send: true\r\n"
         "Velvane-Plugin-Path: /" + name + "\r\n"
         "Velvane-Plugin-Persist-Data: false\r\n"
         "X-Request-Id: " + std::string(kRequestID) + "\r\n"
         "\r\n"
         "{\n"
         "   \"createdBy\": \"/agent/plugin/provkit-plugin\",\n"
         "   \"name\": \"" + name + "\",\n"
         "   \"type\": \"" + name + "\",\n"
         "   \"ProductName\": \"LumarcLegacyAgent\",\n"
         "   \"action\": \"" + action + "\",\n"
         "   \"actionStatus\": \"" + status + "\",\n"
         "   \"statusDescription\": " + jsonText(description) + ",\n" +
         (regID.empty() ? "" : "   \"LegacyRegID\": \"" + regID + "\",\n") +
         "   \"agentTimestampUTC\": \"<time>\",\n"
         "   \"dcTimestampUTC\": \"0001-01-01T00:00:00Z\"\n"
         "}\n";
}

// Returns the value of the first line "key=value" in an INI text, or none.
std::optional<std::string> iniValue(const std::string& text, const std::string& key) {
  const std::string prefix = key + "=";
  std::size_t at = text.rfind(prefix, 0) == 0 ? 0 : text.find("\n" + prefix);
  if (at == std::string::npos) return std::nullopt;
  at = text.find('=', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

// Whether `text` is a non-empty run of decimal digits.
bool isDecimal(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Returns the text between the first `start` and the next `end`; empty when there is none.
std::string textBetween(const std::string& text, const std::string& start, const std::string& end) {
  const auto from = text.find(start);
  if (from == std::string::npos) return "";
  const auto begin = from + start.size();
  const auto to = text.find(end, begin);
  return to == std::string::npos ? "" : text.substr(begin, to - begin);
}

void writeExecutable(const std::string& path, const std::string& content) {
  testsupport::WriteFile(path, content);
  ::chmod(path.c_str(), 0755);
}

// One request the sandbox received.
struct Received {
  std::string method, path, query, body;
};

class TasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"bin", "lumarc/Configuration", "quadrel/tmp", "movesite"}) {
      std::filesystem::create_directories(dir_ / folder);
    }
    // Each stand-in appends one line per run to calls.txt, so the test sees what ran in which order.
    writeExecutable(dir_ / "bin/systemctl", "#!/bin/sh\necho \"systemctl $*\" >> '" + calls() + "'\n");
    writeExecutable(lumarc("QRXHelpDesk"),
                    "#!/bin/sh\necho \"QRXHelpDesk $*\" >> '" + calls() + "'\n"
                    "sed -i 's/^DCRegId=.*/DCRegId=9001/' '" + lumarc("LumarcMobile.ini") + "'\n");
    startSandbox({});
  }

  std::string calls() const { return dir_ / "calls.txt"; }
  std::string lumarc(const std::string& name) const { return dir_ / ("lumarc/" + name); }
  std::string plugin(const std::string& name) const { return dir_ / ("quadrel/tmp/" + name); }
  std::string moveSiteFile() const { return dir_ / "movesite/provkit_agent_plugin_move_site.json"; }

  // (Re)starts the sandbox with its known token and the given fault options; requests of an earlier
  // sandbox stay in the log.
  void startSandbox(std::vector<std::string> faults) {
    sandbox_.reset();
    std::filesystem::remove(dir_ / "port");
    Command command;
    command.Program = PROVKIT_SANDBOX_BIN;
    command.Args = {"--port", "0", "--port-file", dir_ / "port", "--log", dir_ / "requests.jsonl",
                    "--token", "tok-1=P1:S1", "--first-regid", std::to_string(firstRegID_)};
    command.Args.insert(command.Args.end(), faults.begin(), faults.end());
    sandbox_.emplace(command);
    for (int i = 0; i < 500 && testsupport::ReadFile(dir_ / "port").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string port = testsupport::ReadFile(dir_ / "port");
    ASSERT_FALSE(port.empty()) << "provkit-sandbox did not start";
    baseURL_ = "http://127.0.0.1:" + port.substr(0, port.find('\n'));
  }

  // Writes the configuration and runs the plug-in on one request built for `task`.
  Finished run(sandbox::TaskRequestOptions options) {
    writeConfig();
    options.pathPrefix = "/provkit";
    options.requestID = kRequestID;
    options.agentServiceURL = baseURL_;
    options.endpoint = kEndpoint;
    options.key = kKey;
    auto request = sandbox::BuildTaskRequest(options);
    EXPECT_TRUE(request.ok());
    Command command;
    command.Program = PluginBinary();
    command.Args = {dir_ / "cfg.json", dir_ / "plugin.log"};
    // Generation writes into the working directory, where the registration then reads.
    command.WorkingDir = plugin("");
    command.Stdin = request ? *request : "";
    command.Env = {"PATH=" + (dir_ / "bin") + ":/usr/bin:/bin", "HTTP_PROXY=", "HTTPS_PROXY=", "http_proxy=",
                   "https_proxy=", "NO_PROXY=127.0.0.1", "no_proxy=127.0.0.1"};
    Finished finished = RunCommand(command);
    EXPECT_EQ(finished.ExitStatus, 0) << finished.Stdout << finished.Stderr;
    finished.Stdout = NormaliseTimes(finished.Stdout);
    return finished;
  }
  static sandbox::TaskRequestOptions task(sandbox::Task which) {
    sandbox::TaskRequestOptions options;
    options.task = which;
    return options;
  }

  // Returns the requests the sandbox received so far, in order.
  std::vector<Received> received() const {
    std::vector<Received> out;
    std::ifstream in(dir_ / "requests.jsonl");
    for (std::string line; std::getline(in, line);) {
      const auto entry = nlohmann::json::parse(line);
      out.push_back({entry["method"], entry["path"], entry["query"], entry["body"]});
    }
    return out;
  }
  std::string ranCommands() const { return testsupport::ReadFile(calls()); }

  // The legacy agent as its installer leaves it: its configuration, device list and uninstall script.
  void installLegacyAgent() {
    testsupport::WriteFile(lumarc("LumarcMobile.ini"), kRegisteredIni);
    testsupport::WriteFile(lumarc("Configuration/DeviceList.ini"), "[host1]\nRegID=555\n");
    testsupport::WriteFile(lumarc("LumarcUninstall.sh"),
                           "#!/bin/bash\n"
                           "echo \"uninstall script $*\" >> '" + calls() + "'\n"
                           "echo \"platform uninstaller /opt/Quadrel/tmptools/uninstall.sh\" >> '" + calls() + "'\n"
                           "rm -f '" + lumarc("LumarcMobile.ini") + "'\n");
  }
  void writePluginCopies(const std::string& content) {
    testsupport::WriteFile(plugin("LumarcMobile.ini"), content);
    testsupport::WriteFile(plugin("LumarcMobile.ini.backup"), content);
  }
  void expectPluginCopies(const std::string& key, const std::string& value) {
    EXPECT_EQ(iniValue(testsupport::ReadFile(plugin("LumarcMobile.ini")), key), value);
    EXPECT_EQ(iniValue(testsupport::ReadFile(plugin("LumarcMobile.ini.backup")), key), value);
  }

  // Checks a registration post: the page, the query from the legacy file and the XML body, whose GUID is
  // the endpoint id given, "_" and the Unix time.
  static void expectRegistration(const Received& r, const std::string& endpointID) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/tfr_wplinuxreg.asp");
    EXPECT_EQ(r.query, "mmid=P1&sid=S1&rty=SRVA");
    const std::string guid = textBetween(r.body, "<guid>", "</guid>");
    EXPECT_EQ(guid.rfind(endpointID + "_", 0), 0u) << r.body;
    EXPECT_TRUE(isDecimal(std::string_view(guid).substr(std::min(guid.size(), endpointID.size() + 1)))) << r.body;
    EXPECT_EQ(r.body.rfind("<wplinuxreg>\n <guid>" + guid + "</guid>\n <memberid>P1</memberid>\n"
                           " <siteid>S1</siteid>\n", 0),
              0u)
        << r.body;
    EXPECT_NE(r.body.find("\n <regtype>SRVA</regtype>\n</wplinuxreg>"), std::string::npos) << r.body;
  }
  static void expectRelease(const Received& r, const std::string& regID) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/tfr_wpagentuninstallpid.asp");
    EXPECT_NE(r.body.find("<wpagentuninstallpid>\n <regid>" + regID + "</regid>\n <pid>UninstallAgent</pid>\n"),
              std::string::npos)
        << r.body;
  }

  testsupport::TempDir dir_;
  std::uint64_t firstRegID_ = 1000;
  std::string baseURL_;
  std::optional<Background> sandbox_;

 private:
  void writeConfig() {
    nlohmann::ordered_json config = {
        {"pluginPath",
         {{"installLumarc", "/provkit/installLumarc"},
          {"uninstallLumarc", "/provkit/uninstallLumarc"},
          {"regenerateregid", "/provkit/regenerateregid"},
          {"forceregenerateregid", "/provkit/forceregenerateregid"},
          {"moveAgent", "/provkit/moveAgent"}}},
        {"logLevel", "DEBUG"},
        {"maxLogFileSizeInMB", 1},
        {"oldLogFileToKeep", 1},
        {"PrimaryWebPostURL", baseURL_},
        {"SecondaryWebPostURL", baseURL_},
        {"SecondaryWebPostURLPROD", "https://dc.example/secondary"},
        {"UpdateURLPROD", "https://dc.example/update"},
        {"TempLocation", "tmp"},
        {"QuadrelInstallationDirLinux", dir_ / "quadrel"},
        {"QuadrelTempLocationLinuxDarwin", dir_ / "quadrel/tmp"},
        {"LumarcInstallationDirLinux", dir_ / "lumarc"},
        {"LumarcUninstallLinux", "LumarcUninstall.sh"},
        {"StopProcessSleepInSeconds", 0},
        {"QRXHelpDeskSleepInSeconds", 0},
        {"QRXHelpDeskRetryCount", 0},
        {"QRXHelpDeskRetryDelayInSeconds", 0},
        {"LegacyServicesRegisterRetryCount", 0},
        {"LegacyServicesRegisterRetryDelayInSeconds", 0},
        {"RegistrationTokenKey", kKey},
        {"MoveSiteDir", dir_ / "movesite"},
    };
    testsupport::WriteFile(dir_ / "cfg.json", config.dump(2));
  }
};

TEST_F(TasksTest, InstallOnAFreshMachineGeneratesBacksUpAndRegistersThenFindsItInstalled) {
  auto install = task(sandbox::Task::Install);
  install.token = "tok-1";
  EXPECT_EQ(run(install).Stdout, notification("install", "success", "Lumarc installed successfully", "1000"));

  const std::string generated = testsupport::ReadFile(plugin("LumarcMobile.ini"));
  EXPECT_EQ(iniValue(generated, "MemberId"), "P1");
  EXPECT_EQ(iniValue(generated, "SiteId"), "S1");
  EXPECT_EQ(iniValue(generated, "AgentType"), "SRVA");
  EXPECT_EQ(iniValue(generated, "ControllerSSite"), "https://dc.example/secondary");
  expectPluginCopies("DCRegId", "1000");
  EXPECT_FALSE(std::filesystem::exists(moveSiteFile()));

  const auto requests = received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/tokens/tok-1");
  expectRegistration(requests[1], kEndpoint);

  // The next install finds the registration and asks no server.
  EXPECT_EQ(run(install).Stdout, notification("install", "success", "Lumarc already installed", "1000"));
  EXPECT_EQ(received().size(), 2u);
  EXPECT_EQ(ranCommands(), "");
  EXPECT_EQ(testsupport::ReadFile(dir_ / "plugin.log").find("tok-1"), std::string::npos);
}

TEST_F(TasksTest, AFailedMoveStaysPendingAndTheNextInstallCompletesIt) {
  writePluginCopies(kRegisteredIni);
  startSandbox({"--fail", "register=500"});
  auto move = task(sandbox::Task::Move);
  move.site = "4711";
  EXPECT_EQ(run(move).Stdout,
            notification("moveAgent", "failure",
                         "Failed to move agent with err: failed to generate RegID via webpost with err: ERROR: "
                         "Status: 500 , Response Body: sandbox: forced failure\n, err <nil>"));
  EXPECT_EQ(testsupport::ReadFile(moveSiteFile()),
            "{\n   \"IsMoveSiteInitiated\": true,\n   \"MoveToSite\": \"4711\"\n}\n");
  // With no uninstall script the registration was released; the new one was refused.
  expectPluginCopies("DCRegId", "");
  auto requests = received();
  ASSERT_EQ(requests.size(), 2u);
  expectRelease(requests[0], "555");
  expectRegistration(requests[1], kEndpoint);

  firstRegID_ = 2000;
  startSandbox({});
  EXPECT_EQ(run(task(sandbox::Task::Install)).Stdout,
            notification("moveAgent", "success", "Successfully moved agent to site 4711"));
  EXPECT_EQ(testsupport::ReadFile(moveSiteFile()),
            "{\n   \"IsMoveSiteInitiated\": false,\n   \"MoveToSite\": \"\"\n}\n");
  expectPluginCopies("DCRegId", "2000");
  requests = received();
  ASSERT_EQ(requests.size(), 4u);
  expectRelease(requests[2], "");
  expectRegistration(requests[3], kEndpoint);
  EXPECT_EQ(ranCommands(), "");
}

TEST_F(TasksTest, MoveRunsTheUninstallScriptAndRegistersAnew) {
  installLegacyAgent();
  writePluginCopies(kRegisteredIni);
  auto move = task(sandbox::Task::Move);
  move.site = "4711";
  EXPECT_EQ(run(move).Stdout, notification("moveAgent", "success", "Successfully moved agent to site 4711"));
  EXPECT_EQ(ranCommands(), "uninstall script \n");
  EXPECT_EQ(testsupport::ReadFile(moveSiteFile()),
            "{\n   \"IsMoveSiteInitiated\": false,\n   \"MoveToSite\": \"\"\n}\n");
  expectPluginCopies("DCRegId", "1000");
  const auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  expectRegistration(requests[0], kEndpoint);
}

TEST_F(TasksTest, UninstallRunsTheCleanedLegacyScript) {
  installLegacyAgent();
  EXPECT_EQ(run(task(sandbox::Task::Uninstall)).Stdout,
            notification("uninstall", "success", "Lumarc Uninstalled successfully"));
  // The line that calls the platform's own uninstaller was taken out before the script ran.
  EXPECT_EQ(ranCommands(), "uninstall script \n");
  EXPECT_EQ(testsupport::ReadFile(lumarc("LumarcUninstall.sh")),
            "#!/bin/bash\n"
            "echo \"uninstall script $*\" >> '" + calls() + "'\n"
            "\n\n"
            "rm -f '" + lumarc("LumarcMobile.ini") + "'\n");
  EXPECT_FALSE(std::filesystem::exists(lumarc("LumarcMobile.ini")));
  EXPECT_TRUE(received().empty());
}

TEST_F(TasksTest, UninstallWithoutScriptReleasesTheRegistrationByWebPost) {
  writePluginCopies(kRegisteredIni);
  EXPECT_EQ(run(task(sandbox::Task::Uninstall)).Stdout,
            notification("uninstall", "success", "Lumarc Uninstalled successfully"));
  const auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  expectRelease(requests[0], "555");
  expectPluginCopies("DCRegId", "");

  // Without the proxy header the task stops before uninstalling.
  auto bare = task(sandbox::Task::Uninstall);
  bare.proxyHeader = sandbox::ProxyHeader::Omit;
  EXPECT_EQ(run(bare).Stdout,
            notification("install", "failure",
                         "Failed to Unmarshal Proxy Details with err: [json.exception.parse_error.101] parse error at "
                         "line 1, column 1: syntax error while parsing value - unexpected end of input; expected "
                         "'[', '{', or a literal"));
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(TasksTest, RegenerateByWebPostWhereTheLegacyAgentIsNotInstalled) {
  writePluginCopies(kRegisteredIni);
  EXPECT_EQ(run(task(sandbox::Task::Regenerate)).Stdout,
            notification("reGenerateRegID", "success", "New RegID Generated Successfully for clone machine", "1000"));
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
            notification("reGenerateRegID", "success", "New RegID Generated Successfully for clone machine", "9001"));
  EXPECT_EQ(ranCommands(),
            "systemctl stop LumarcSRVACTL.service\n"
            "systemctl stop LumarcScheduler.service\n"
            "QRXHelpDesk /registeragent\n"
            "systemctl enable LumarcSRVACTL\n"
            "systemctl enable LumarcScheduler\n"
            "systemctl start LumarcSRVACTL.service\n"
            "systemctl start LumarcScheduler.service\n");
  const std::string installed = testsupport::ReadFile(lumarc("LumarcMobile.ini"));
  EXPECT_EQ(iniValue(installed, "RegisterID"), kEndpoint);
  EXPECT_EQ(iniValue(installed, "DCRegId"), "9001");
  EXPECT_EQ(iniValue(testsupport::ReadFile(lumarc("Configuration/DeviceList.ini")), "RegID"), "");
  EXPECT_TRUE(received().empty());
}

TEST_F(TasksTest, ForcedRegenerationRegistersUnderATimeSuffixedEndpoint) {
  writePluginCopies(kRegisteredIni);
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_EQ(run(task(sandbox::Task::ForceRegenerate)).Stdout,
            notification("reGenerateRegID", "success", "New RegID Generated Successfully for clone machine", "1000"));
  const auto registerID = iniValue(testsupport::ReadFile(plugin("LumarcMobile.ini")), "RegisterID");
  ASSERT_TRUE(registerID.has_value());
  const std::string prefix = std::string(kEndpoint) + "_";
  ASSERT_EQ(registerID->rfind(prefix, 0), 0u) << *registerID;
  ASSERT_TRUE(isDecimal(registerID->substr(prefix.size()))) << *registerID;
  EXPECT_GE(std::stoll(registerID->substr(prefix.size())), before);
  expectPluginCopies("DCRegId", "1000");
  const auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  expectRegistration(requests[0], *registerID);
}

}  // namespace
}  // namespace e2e
