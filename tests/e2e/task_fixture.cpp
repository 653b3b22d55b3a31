#include "e2e/task_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/notification_text.h"

namespace e2e {

// The timestamp is "<time>" because run normalises the plug-in's output the same way, so the two
// compare byte for byte.
std::string Notification(const std::string& action, const std::string& status, const std::string& description,
                         const std::string& regID) {
  return testsupport::NotificationOutput({.requestID = kRequestID, .action = action, .status = status,
                                          .description = description, .regID = regID, .timestamp = "<time>"});
}

std::optional<std::string> IniValue(const std::string& text, const std::string& key) {
  const std::string prefix = key + "=";
  // A key matches only at the start of the text or right after a newline, so "XDCRegId=" is not
  // taken for "DCRegId".
  std::size_t at = text.rfind(prefix, 0) == 0 ? 0 : text.find("\n" + prefix);
  if (at == std::string::npos) return std::nullopt;
  // For "a=1\nDCRegId=555\n" and DCRegId, at is 3, the '=' is at 11 and the value "555" runs to
  // the next newline. "DCRegId=\n" gives an empty string rather than none, and a last line without
  // a newline runs to the end.
  at = text.find('=', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

bool IsDecimal(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string TextBetween(const std::string& text, const std::string& start, const std::string& end) {
  const auto from = text.find(start);
  // A missing start and a missing end both give "", the same as an empty span.
  if (from == std::string::npos) return "";
  const auto begin = from + start.size();
  const auto to = text.find(end, begin);
  return to == std::string::npos ? "" : text.substr(begin, to - begin);
}

void WriteExecutable(const std::string& path, const std::string& content) {
  testsupport::WriteFile(path, content);
  ::chmod(path.c_str(), 0755);
}

void TaskFixture::SetUp() {
  // dir_ is fresh for each test, so these folders start empty.
  for (const char* folder : {"bin", "lumarc/Configuration", "quadrel/tmp", "movesite"}) {
    std::filesystem::create_directories(dir_ / folder);
  }
  // Each stand-in appends one line per run to calls.txt, so the test sees what ran in which order.
  WriteExecutable(dir_ / "bin/systemctl", "#!/bin/sh\necho \"systemctl $*\" >> '" + calls() + "'\n");
  WriteExecutable(lumarc("QRXHelpDesk"),
                  "#!/bin/sh\necho \"QRXHelpDesk $*\" >> '" + calls() + "'\n"
                  "sed -i 's/^DCRegId=.*/DCRegId=9001/' '" + lumarc("LumarcMobile.ini") + "'\n");
  startSandbox({});
}

void TaskFixture::startSandbox(std::vector<std::string> faults) {
  // Destroying the old Background kills and reaps the previous sandbox before its port file is
  // removed, so the wait below can only see the new sandbox's port.
  sandbox_.reset();
  std::filesystem::remove(dir_ / "port");
  Command command;
  command.Program = PROVKIT_SANDBOX_BIN;
  // The sandbox is given the known token for P1 and S1 and the first RegID to hand out; tests
  // change these before restarting it.
  command.Args = {"--port", "0", "--port-file", dir_ / "port", "--log", dir_ / "requests.jsonl",
                  "--token", knownToken_ + "=P1:S1", "--first-regid", std::to_string(firstRegID_)};
  command.Args.insert(command.Args.end(), faults.begin(), faults.end());
  sandbox_.emplace(command);
  // Waits at most 500 × 20 ms, about ten seconds, for the port file to become non-empty.
  for (int i = 0; i < 500 && testsupport::ReadFile(dir_ / "port").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string port = testsupport::ReadFile(dir_ / "port");
  ASSERT_FALSE(port.empty()) << "provkit-sandbox did not start";
  // Only the first line of the port file is used.
  baseURL_ = "http://127.0.0.1:" + port.substr(0, port.find('\n'));
}

Command TaskFixture::taskCommand(sandbox::TaskRequestOptions options) {
  // The configuration is rewritten on every call, so configChanges_ and baseURL_ set since SetUp
  // take effect on the next run.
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
  command.Args = {dir_ / "cfg.json", logFile()};
  // Generation writes into the working directory, where the registration then reads.
  command.WorkingDir = plugin("");
  // A request that failed to build leaves the input empty, and RunCommand closes an empty input at
  // once.
  command.Stdin = request ? *request : "";
  command.Env = {"PATH=" + (dir_ / "bin") + ":/usr/bin:/bin", "HTTP_PROXY=", "HTTPS_PROXY=", "http_proxy=",
                 "https_proxy=", "NO_PROXY=127.0.0.1", "no_proxy=127.0.0.1"};
  command.Env.insert(command.Env.end(), extraEnv_.begin(), extraEnv_.end());
  return command;
}

Finished TaskFixture::run(sandbox::TaskRequestOptions options) {
  Finished finished = RunCommand(taskCommand(std::move(options)));
  EXPECT_EQ(finished.ExitStatus, 0) << finished.Stdout << finished.Stderr;
  // Times are normalised only after the exit check, so a failure message shows them raw.
  finished.Stdout = NormaliseTimes(finished.Stdout);
  return finished;
}

sandbox::TaskRequestOptions TaskFixture::task(sandbox::Task which) {
  sandbox::TaskRequestOptions options;
  options.task = which;
  return options;
}

std::vector<Received> TaskFixture::received() const {
  std::vector<Received> out;
  std::ifstream in(dir_ / "requests.jsonl");
  for (std::string line; std::getline(in, line);) {
    // Each line of the sandbox's log is one JSON object; json::parse throws on a line that is not.
    const auto entry = nlohmann::json::parse(line);
    out.push_back({entry["method"], entry["path"], entry["query"], entry["body"]});
  }
  return out;
}

void TaskFixture::installLegacyAgent() {
  testsupport::WriteFile(lumarc("LumarcMobile.ini"), kRegisteredIni);
  testsupport::WriteFile(lumarc("Configuration/DeviceList.ini"), "[host1]\nRegID=555\n");
  // The script's second echo line names the platform's uninstaller; the uninstall test checks that
  // this line is blanked out before the script runs.
  testsupport::WriteFile(lumarc("LumarcUninstall.sh"),
                         "#!/bin/bash\n"
                         "echo \"uninstall script $*\" >> '" + calls() + "'\n"
                         "echo \"platform uninstaller /opt/Quadrel/tmptools/uninstall.sh\" >> '" + calls() + "'\n"
                         "rm -f '" + lumarc("LumarcMobile.ini") + "'\n");
}

void TaskFixture::writePluginCopies(const std::string& content) {
  testsupport::WriteFile(plugin("LumarcMobile.ini"), content);
  testsupport::WriteFile(plugin("LumarcMobile.ini.backup"), content);
}

void TaskFixture::expectPluginCopies(const std::string& key, const std::string& value) {
  EXPECT_EQ(IniValue(testsupport::ReadFile(plugin("LumarcMobile.ini")), key), value);
  EXPECT_EQ(IniValue(testsupport::ReadFile(plugin("LumarcMobile.ini.backup")), key), value);
}

void TaskFixture::expectRegistration(const Received& r, const std::string& endpointID) {
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/tfr_wplinuxreg.asp");
  EXPECT_EQ(r.query, "mmid=P1&sid=S1&rty=SRVA");
  const std::string guid = TextBetween(r.body, "<guid>", "</guid>");
  EXPECT_EQ(guid.rfind(endpointID + "_", 0), 0u) << r.body;
  // std::min keeps substr in range when the GUID is shorter than the endpoint id plus "_"; the
  // empty rest then fails IsDecimal.
  EXPECT_TRUE(IsDecimal(std::string_view(guid).substr(std::min(guid.size(), endpointID.size() + 1)))) << r.body;
  // rfind with position 0 returning 0 means the body starts with these lines.
  EXPECT_EQ(r.body.rfind("<wplinuxreg>\n <guid>" + guid + "</guid>\n <memberid>P1</memberid>\n"
                         " <siteid>S1</siteid>\n", 0),
            0u)
      << r.body;
  EXPECT_NE(r.body.find("\n <regtype>SRVA</regtype>\n</wplinuxreg>"), std::string::npos) << r.body;
}

void TaskFixture::expectRelease(const Received& r, const std::string& regID) {
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/tfr_wpagentuninstallpid.asp");
  EXPECT_NE(r.body.find("<wpagentuninstallpid>\n <regid>" + regID + "</regid>\n <pid>UninstallAgent</pid>\n"),
            std::string::npos)
      << r.body;
}

void TaskFixture::writeConfig() {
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
  // A null value removes a default key; any other value replaces or adds it, and ordered_json
  // keeps insertion order in the dump.
  for (const auto& [key, value] : configChanges_.items()) {
    if (value.is_null()) {
      config.erase(key);
    } else {
      config[key] = value;
    }
  }
  // Written with a two-space indent to the path the plug-in gets as its first argument.
  testsupport::WriteFile(dir_ / "cfg.json", config.dump(2));
}

}  // namespace e2e
