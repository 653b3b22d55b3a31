/*
 * Runs the plug-in binary as a child process in a fresh temporary folder per test, with a raw HTTP
 * request on stdin. Each test then checks its exit status, its stdout and the log file it wrote.
 * PluginTest writes a configuration before each test, and plugin() sets argv[0] inside that folder
 * so default paths stay there. notification() builds the full expected response, with "<time>"
 * standing where stdout is passed through NormaliseTimes. Other tests cover the version output,
 * usage errors, default paths, request ids, a closed stdout, bad configuration, a running
 * installer and a deleted working folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/process_runner.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

// Only these five request paths are routes; a request to any other path gets the "no route"
// answer.
constexpr const char* kConfig = R"({
  "pluginPath": {
    "installLumarc": "/provkit/installLumarc",
    "uninstallLumarc": "/provkit/uninstallLumarc",
    "regenerateregid": "/provkit/regenerateregid",
    "forceregenerateregid": "/provkit/forceregenerateregid",
    "moveAgent": "/provkit/moveAgent"
  },
  "logLevel": "DEBUG",
  "maxLogFileSizeInMB": 1,
  "oldLogFileToKeep": 1
})";

// Returns the whole output of a status notification, times normalised.
std::string notification(const std::string& txid, const std::string& action, const std::string& description) {
  // The request id goes into the X-Request-Id header. action and actionStatus are fixed, so even
  // the uninstall case below expects "install".
  return "HTTP/1.1 200 OK\r\n"
         "Connection: close\r\n"
         "Content-Type: text/json\r\n"
         "Velvane-Platform-Message: true\r\n"
         "Velvane-Plugin-Broker-Path: /agentInstallNotification\r\n"
         "Velvane-Plugin-Force-Send: true\r\n"
         "Velvane-Plugin-Path: /agentInstallNotification\r\n"
         "Velvane-Plugin-Persist-Data: false\r\n"
         "X-Request-Id: " + txid + "\r\n"
         "\r\n"
         "{\n"
         "   \"createdBy\": \"/agent/plugin/provkit-plugin\",\n"
         "   \"name\": \"agentInstallNotification\",\n"
         "   \"type\": \"agentInstallNotification\",\n"
         "   \"ProductName\": \"LumarcLegacyAgent\",\n"
         "   \"action\": \"" + action + "\",\n"
         "   \"actionStatus\": \"failure\",\n"
         "   \"statusDescription\": \"" + description + "\",\n"
         "   \"agentTimestampUTC\": \"<time>\",\n"
         "   \"dcTimestampUTC\": \"0001-01-01T00:00:00Z\"\n"
         "}\n";
}

// Returns the text between the first `start` and the next `end`; empty when there is none.
std::string textAfter(const std::string& text, const std::string& start, char end) {
  const auto from = text.find(start);
  if (from == std::string::npos) return "";
  const auto begin = from + start.size();
  // When end is absent, find returns npos and the count runs past the end, so substr takes the
  // rest. For example, text {"a":"xyz"} with start "a":" and end '"' gives xyz.
  return text.substr(begin, text.find(end, begin) - begin);
}

class PluginTest : public ::testing::Test {
 protected:
  // Runs before every test; tests that need the file gone remove or rename it.
  void SetUp() override { testsupport::WriteFile(dir_ / "cfg.json", kConfig); }

  // Runs the plug-in as if installed in the test's folder (so its default log stays there).
  Finished plugin(const std::vector<std::string>& args, const std::string& input = "") {
    Command command;
    command.Program = PluginBinary();
    // argv[0] points into the test folder, so paths that default to the program's folder resolve
    // there.
    command.Argv0 = dir_ / "provkit-plugin";
    command.Args = args;
    command.WorkingDir = dir_.path().string();
    command.Stdin = input;
    return RunCommand(command);
  }
  // Serves one request with the test's configuration and log file.
  Finished serve(const std::string& input) { return plugin({"cfg.json", "log.txt"}, input); }
  // Rereads the file on each call, so it reflects everything the runs so far appended.
  std::string log() const { return testsupport::ReadFile(dir_ / "log.txt"); }

  testsupport::TempDir dir_;
};

TEST_F(PluginTest, VersionCommandPrintsTheVersionRecordOnly) {
  // With the configuration removed, the Version command must still succeed.
  std::filesystem::remove(dir_ / "cfg.json");
  const Finished run = plugin({"Version"});
  EXPECT_EQ(run.ExitStatus, 0);
  const std::string sha = textAfter(run.Stdout, "\"build_sha\":\"", '"');
  const std::string runningSince = textAfter(run.Stdout, "\"running_since\":\"", '"');
  // build_sha is either "unknown" or exactly 40 lowercase hex digits.
  EXPECT_TRUE(sha == "unknown" || (sha.size() == 40 && sha.find_first_not_of("0123456789abcdef") == std::string::npos))
      << sha;
  // TimeLength must span the whole value from offset 0, so running_since is nothing but a
  // timestamp.
  EXPECT_EQ(TimeLength(runningSince, 0), runningSince.size()) << runningSince;
  EXPECT_EQ(run.Stdout, R"({"name":"platform-provkit-plugin.exe","file_version":"1.0.794.0",)"
                        R"("product_version":"1.0.794","lastModifiedOn":"0001-01-01T00:00:00Z","build_sha":")" +
                            sha + R"(","compiled_on":"2025-12-09T12:08:15Z","running_since":")" + runningSince +
                            R"("})");

  EXPECT_EQ(plugin({"-v"}).Stdout, "platform-provkit-plugin.exe version 1.0.794\n");
}

TEST_F(PluginTest, UnknownFlagPrintsUsageAndIsLogged) {
  // The log file is the second argument, whatever the first is.
  const Finished run = plugin({"-x", "log.txt"});
  EXPECT_EQ(run.ExitStatus, 0);
  // rfind with position 0 is a prefix test, so the error line must open the output.
  EXPECT_EQ(run.Stdout.rfind("Incorrect Usage: The following argument was not expected: -x\n\n", 0), 0u)
      << run.Stdout;
  EXPECT_NE(run.Stdout.find("Usage: platform-provkit-plugin.exe"), std::string::npos);
  EXPECT_NE(log().find(" provkit-plugin "), std::string::npos);
  EXPECT_NE(log().find("ERROR  Request-Error Unable to process Request The following argument was not expected: -x\n"),
            std::string::npos)
      << log();
}

TEST_F(PluginTest, AnswersDispatchAndTaskFailures) {
  // Cases that should get past the URL check include this header.
  const std::string agentURL = "Velvane-Platform-Agent-Service-Url: https://agent.example\r\n";
  const struct {
    std::string name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"unparsable input", "", notification("PROVKIT-PLUGIN", "install",
                                            "ErrorHandleRequest unable to receive request. Error EOF")},
      {"no route", "POST /provkit/elsewhere HTTP/1.1\r\nX-Request-Id: 42\r\n" + agentURL + "\r\n",
       notification("42", "install", "ErrorHandleRequest Could not match to any route")},
      {"no agent-service URL", "POST /provkit/installLumarc HTTP/1.1\r\nX-Request-Id: 43\r\n\r\n",
       notification("43", "install", "ErrorHandleRequest failed to process request as AgentServiceURL is empty")},
      {"uninstall without proxy header",
       "POST /provkit/uninstallLumarc HTTP/1.1\r\nX-Request-Id: 44\r\n" + agentURL + "\r\n",
       notification("44", "install",
                    "Failed to Unmarshal Proxy Details with err: [json.exception.parse_error.101] parse error at "
                    "line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', "
                    "'{', or a literal")},
  };
  // Every case appends to the same log.txt, so the start-up line only has to appear at least once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Finished run = serve(c.input);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(NormaliseTimes(run.Stdout), c.expected);
  }
  EXPECT_NE(log().find("INFO   Starting PROVKIT-PLUGIN\n"), std::string::npos) << log();
}

TEST_F(PluginTest, DefaultPathsAreTheWorkingFolderAndTheProgramFolder) {
  std::filesystem::create_directories(dir_.path() / "work");
  std::filesystem::create_directories(dir_.path() / "bin");
  // The file gets its default name in the working folder and no arguments are passed. Relative to
  // "work", the argv[0] "../bin/provkit-plugin" puts the default log in "bin".
  std::filesystem::rename(dir_ / "cfg.json", dir_ / "work/provkit_agent_plugin_cfg.json");
  Command command;
  command.Program = PluginBinary();
  command.Argv0 = "../bin/provkit-plugin";
  command.WorkingDir = dir_ / "work";
  const Finished run = RunCommand(command);
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(NormaliseTimes(run.Stdout),
            notification("PROVKIT-PLUGIN", "install", "ErrorHandleRequest unable to receive request. Error EOF"));
  EXPECT_NE(testsupport::ReadFile(dir_ / "bin/provkit_agent_plugin.log").find("INFO   Starting PROVKIT-PLUGIN\n"),
            std::string::npos);
}

TEST_F(PluginTest, RequestWithoutIdGetsATimeStampId) {
  // Carries no X-Request-Id, and its proxy header is not JSON, so parsing fails at "invalid
  // literal".
  const Finished run = serve(
      "POST /provkit/installLumarc HTTP/1.1\r\n"
      "Velvane-Platform-Agent-Service-Url: https://agent.example\r\n"
      "Velvane-Platform-Registration-Token: 00SECRET-TOKEN00\r\n"
      "Velvane-Platform-Proxy-Setting: U0VDUkVULVBST1hZ\r\n\r\n");
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(NormaliseTimes(run.Stdout),
            notification("<time>", "install",
                         "failed to Unmarshal Proxy Details with err: [json.exception.parse_error.101] parse error at "
                         "line 1, column 1: syntax error while parsing value - invalid literal"));
  const std::string id = textAfter(run.Stdout, "X-Request-Id: ", '\r');
  // A generated id has the length of the 20-character sample timestamp and ends in 'Z'.
  EXPECT_EQ(id.size(), std::string_view("2025-01-02T03:04:05Z").size()) << id;
  EXPECT_EQ(TimeLength(id, 0), id.size()) << id;
  EXPECT_EQ(id.back(), 'Z');
  EXPECT_NE(log().find(" " + id + " "), std::string::npos);
  EXPECT_NE(log().find("Received request"), std::string::npos);
  // Neither the token text nor the raw proxy header value may reach the log.
  EXPECT_EQ(log().find("SECRET"), std::string::npos) << log();
  EXPECT_EQ(log().find("U0VDUkVULVBST1hZ"), std::string::npos) << log();
}

TEST_F(PluginTest, ClosedStandardOutputIsLoggedNotFatal) {
  Command command;
  command.Program = PluginBinary();
  command.Args = {"cfg.json", "log.txt"};
  command.WorkingDir = dir_.path().string();
  command.StdoutClosed = true;
  const Finished run = RunCommand(command);
  // A zero TermSignal shows that no signal, such as SIGPIPE, ended the child when it wrote to the
  // closed stdout.
  EXPECT_EQ(run.TermSignal, 0);
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_NE(log().find("ERROR  Response-Failure Error while sending response "), std::string::npos) << log();
}

TEST_F(PluginTest, UnreadableConfigurationEndsStartUp) {
  const struct {
    std::string name;
    std::string content;
    std::string expected;
  } cases[] = {
      {"not JSON", "{\"logLevel\": ",
       "error while reading config: [json.exception.parse_error.101] parse error at line 1, column 14: syntax error "
       "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"null", "null", "error while reading config: json: cannot unmarshal null into Go value of type PluginConfig"},
      {"wrong type", R"({"maxLogFileSizeInMB": "10"})",
       "error while reading config: json: cannot unmarshal string into Go struct field "
       "PluginConfig.maxLogFileSizeInMB of type int64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the configuration; the error goes to stdout with no trailing newline.
    testsupport::WriteFile(dir_ / "cfg.json", c.content);
    const Finished run = serve("");
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Stdout, c.expected);
  }
  // Points at a configuration file that does not exist.
  const Finished missing = plugin({"absent.json", "log.txt"});
  EXPECT_EQ(missing.ExitStatus, 1);
  EXPECT_EQ(missing.Stdout, "error while reading config: open absent.json: no such file or directory");
}

TEST_F(PluginTest, RefusesToRunBesideALegacyInstaller) {
  // A copy of sleep named irsetup runs for 120 seconds, so a process of that name exists while the
  // plug-in serves.
  std::filesystem::copy_file("/bin/sleep", dir_ / "irsetup");
  Command installer;
  installer.Program = dir_ / "irsetup";
  installer.Args = {"120"};
  Background running(installer);

  const Finished run = serve("POST /provkit/installLumarc HTTP/1.1\r\nX-Request-Id: 1\r\n\r\n");
  EXPECT_EQ(run.ExitStatus, 1);
  // The refusal writes no response at all; it only logs an error and exits with 1.
  EXPECT_EQ(run.Stdout, "");
  EXPECT_NE(log().find("ERROR  Installation-In-Progress Lumarc installation Process in progress\n"), std::string::npos)
      << log();
}

TEST_F(PluginTest, ProgramFolderThatCannotBeMadeAbsoluteEndsStartUp) {
  const std::filesystem::path gone = dir_.path() / "gone";
  std::filesystem::create_directory(gone);
  const std::filesystem::path here = std::filesystem::current_path();
  // The child inherits this working folder, which is deleted next, so the relative argv[0] cannot
  // be made absolute.
  std::filesystem::current_path(gone);
  std::filesystem::remove(gone);
  Command command;
  command.Program = PluginBinary();
  command.Argv0 = "provkit-plugin";
  const Finished run = RunCommand(command);
  // The test process returns to its own folder before checking, so later tests do not run from a
  // deleted one.
  std::filesystem::current_path(here);
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Stdout, "");
}

}  // namespace
}  // namespace e2e
