/*
 * Tests how RunCommandLine chooses between the application's action, the Version command, help,
 * the version flags and a usage error. The fixture prepends a program path, records which stub ran
 * and keeps the outcome, so each case checks the output, the choice and the status together.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace app {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  // Runs the command line over the arguments after the program path and returns its output.
  std::string run(std::vector<std::string> args) {
    args.insert(args.begin(), "/opt/x/provkit-plugin");
    protocol::StringWriter out;
    ran_.clear();
    // Both stubs return exit status 7, so a 7 in the outcome shows that the chosen action's own
    // status was passed through.
    outcome_ = RunCommandLine(args, metadata_, out,
                              {[this] { return ran("run"); }, [this] { return ran("Version"); }});
    return out.data();
  }
  Outcome ran(const std::string& what) {
    ran_ = what;
    return {7, std::nullopt};
  }

  // Built once per fixture from this build's stamp. value() stops the test if the embedded texts
  // fail to decode, and any build-time message goes to a discarded writer.
  Metadata metadata_ = [] {
    protocol::StringWriter ignored;
    return BuildMetadata(ThisBuild(), std::chrono::system_clock::now(), ignored).value();
  }();
  std::string ran_;
  Outcome outcome_;
};

// Only an exact "Version" as the first argument picks the command. Lowercase "version", and flags
// or "Version" after a positional argument, fall through to the action and print nothing.
TEST_F(CommandLineTest, RunsTheActionOrTheVersionCommand) {
  const struct {
    std::vector<std::string> args;
    std::string action;
  } cases[] = {
      {{}, "run"},
      {{"cfg.json", "log.txt"}, "run"},
      {{"", ""}, "run"},
      {{"version"}, "run"},
      {{"cfg.json", "-x"}, "run"},
      {{"cfg.json", "Version"}, "run"},
      {{"cfg.json", "--help"}, "run"},
      {{"-", "log.txt"}, "run"},
      {{"Version"}, "Version"},
      {{"Version", "extra"}, "Version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(run(c.args), "");
    EXPECT_EQ(ran_, c.action);
    EXPECT_EQ(outcome_.ExitStatus, 7);
  }
}

TEST_F(CommandLineTest, HelpAndVersionFlagsPrintWithoutRunning) {
  for (const char* flag : {"-v", "--version"}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(run({flag}), "platform-provkit-plugin.exe version 1.0.794\n");
    EXPECT_EQ(ran_, "");
    EXPECT_EQ(outcome_.ExitStatus, 0);
  }
  for (const char* help : {"-h", "--help", "help", "h"}) {
    SCOPED_TRACE(help);
    const std::string out = run({help});
    // rfind at position 0 matches only at the start, so this checks the text the output begins
    // with.
    EXPECT_EQ(out.rfind("platform-provkit-plugin\nUsage: platform-provkit-plugin.exe", 0), 0u) << out;
    EXPECT_NE(out.find("Binary Version Information"), std::string::npos);
    EXPECT_NE(out.find("-v,--version"), std::string::npos);
    EXPECT_EQ(ran_, "");
    EXPECT_FALSE(outcome_.Error);
  }
  const std::string commandHelp = run({"help", "Version"});
  EXPECT_EQ(commandHelp.rfind("Binary Version Information\nUsage: platform-provkit-plugin.exe Version", 0), 0u)
      << commandHelp;
  EXPECT_EQ(ran_, "");
}

TEST_F(CommandLineTest, UnknownFlagIsAUsageErrorWithHelp) {
  for (const char* flag : {"-x", "--config"}) {
    SCOPED_TRACE(flag);
    const std::string out = run({flag, "cfg.json"});
    const std::string error = std::string("The following argument was not expected: ") + flag;
    EXPECT_EQ(out.rfind("Incorrect Usage: " + error + "\n\nplatform-provkit-plugin\nUsage: ", 0), 0u) << out;
    EXPECT_EQ(ran_, "");
    // A usage error leaves the exit status at 0, and only the returned error records it.
    EXPECT_EQ(outcome_.ExitStatus, 0);
    ASSERT_TRUE(outcome_.Error);
    EXPECT_EQ(outcome_.Error->Message(), error);
  }
}

}  // namespace
}  // namespace app
