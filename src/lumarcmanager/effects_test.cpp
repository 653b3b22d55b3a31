/*
 * Tests the default effects against real files in a temporary directory and against real programs.
 * It covers host name and os-release parsing, and stat errors. It also covers copies with their
 * mode, overwrite and failure behaviour. For programs run without a shell, it checks the error
 * texts for exit status, signal and lookup failures, and the discard and capture modes of
 * RunProgram with the capture limit.
 */
#include "lumarcmanager/effects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "lumarcmanager/process.h"
#include "support/temp_dir.h"

namespace lumarcmanager {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

TEST(SystemInfoTest, ReadsHostNameAndOSRelease) {
  struct Case {
    std::string name;
    std::optional<std::string> hostname, osRelease;  // nothing: the file is missing
    SystemInfo want;
  };
  // The first case's host name has a leading space, a newline and a NUL, all stripped. The second
  // shows later keys overriding earlier ones, quote runs removed from both ends, and a backslash
  // kept as is.
  const std::vector<Case> cases = {
      {"debian",
       std::string(" host-a\n\0", 9),
       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       {"host-a", "Debian GNU/Linux 12 (bookworm)", "12"}},
      {"later lines win, quotes stripped on both ends, carriage returns dropped",
       "\xEF\xBF\xBFhost-b\t\r\n",
       "PRETTY_NAME=first\r\nPRETTY_NAME=\"\"second\"\r\nVERSION_ID=\"5.10\\kernel\"\n VERSION_ID=ignored\n",
       {"host-b", "second", "5.10\\kernel"}},
      {"empty files", "", "", {"", "", ""}},
      {"missing files", std::nullopt, std::nullopt, {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, so a missing-file case sees no file left by an earlier
    // case.
    testsupport::TempDir dir;
    if (c.hostname) WriteFile(dir / "hostname", *c.hostname);
    if (c.osRelease) WriteFile(dir / "os-release", *c.osRelease);
    const SystemInfo got = ReadSystemInfo(dir / "hostname", dir / "os-release");
    EXPECT_EQ(got.HostName, c.want.HostName);
    EXPECT_EQ(got.OSName, c.want.OSName);
    EXPECT_EQ(got.OSVersion, c.want.OSVersion);
  }
}

TEST(FileEffectsTest, StatAndCopy) {
  testsupport::TempDir dir;
  auto missing = statFile(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error()));
  // The message has the "op path: reason" form built from errno.
  EXPECT_EQ(missing.error().Message(), "stat " + (dir / "absent") + ": no such file or directory");
  auto notDir = statFile(dir / "absent/below");
  // A path below a missing name also fails. Only the failure is checked, not its kind.
  ASSERT_FALSE(notDir);

  WriteFile(dir / "source", "new content");
  ASSERT_TRUE(copyFile(dir / "source", dir / "fresh"));
  EXPECT_EQ(ReadFile(dir / "fresh"), "new content");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "fresh").c_str(), &st), 0);
  // umask(umask(0)) reads the current mask and puts it back. The expected mode is 0644 without the
  // mask's bits, for example 0600 under mask 077.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~static_cast<unsigned>(umask(umask(0))));

  // Copying the 11-byte source over a 1000-byte file must leave exactly the source's bytes, with
  // no tail of old ones.
  WriteFile(dir / "longer", std::string(1000, 'x'));
  ASSERT_TRUE(copyFile(dir / "source", dir / "longer"));
  EXPECT_EQ(ReadFile(dir / "longer"), "new content");

  // A failing copy reports the open of its source and leaves the existing destination as it was.
  auto failed = copyFile(dir / "absent", dir / "fresh");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "open " + (dir / "absent") + ": no such file or directory");
  EXPECT_EQ(ReadFile(dir / "fresh"), "new content");
}

TEST(ProcessTest, RunsProgramsWithoutAShell) {
  struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::string want;  // "" for success
  };
  // The last case passes shell metacharacters as plain arguments. test compares "a;b" with itself
  // and succeeds, which would not happen if a shell split the text at the semicolon.
  const std::vector<Case> cases = {
      {"success through the search path", "true", {}, ""},
      {"non-zero status", "sh", {"-c", "exit 3"}, "exit status 3"},
      {"killed", "sh", {"-c", "kill -KILL $$"}, "signal: killed"},
      {"unknown name", "no-such-program-xyz", {}, R"(exec: "no-such-program-xyz": executable file not found in $PATH)"},
      {"missing path", "/nonexistent/prog", {}, "fork/exec /nonexistent/prog: no such file or directory"},
      {"arguments are not shell text", "test", {"a;b", "=", "a;b"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = runCommand(c.program, c.args);
    // Success maps to the empty text, so one comparison covers both outcomes.
    EXPECT_EQ(status ? std::string() : status.error().Message(), c.want);
  }
}

TEST(ProcessTest, OutputIsDiscardedOrCapturedWithinTheLimit) {
  // With output discarded the child's writes must not reach this process's standard output.
  testing::internal::CaptureStdout();
  // The script writes to both streams. The capture checks that none of it reaches this process's
  // standard output.
  auto discarded = RunProgram("sh", {"-c", "echo leaked; echo also >&2; read x; echo $x"}, ProgramOutput::Discard);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(discarded);
  EXPECT_EQ(*discarded, "");
  EXPECT_EQ(printed, "");

  auto captured = RunProgram("sh", {"-c", "echo out; echo err >&2"}, ProgramOutput::Capture);
  ASSERT_TRUE(captured);
  // Capture keeps only standard output, so the "err" line written to standard error is not in the
  // result.
  EXPECT_EQ(*captured, "out\n");

  // 3,000,000 zero bytes exceed the capture limit. The result is cut to exactly kMaxCapturedOutput
  // bytes and still counts as success.
  auto large = RunProgram("head", {"-c", "3000000", "/dev/zero"}, ProgramOutput::Capture);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->size(), kMaxCapturedOutput);

  auto failed = RunProgram("sh", {"-c", "echo partial; exit 1"}, ProgramOutput::Capture);
  // A non-zero exit is an error even when some output was captured, and that partial output is not
  // returned.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "exit status 1");
}

}  // namespace
}  // namespace lumarcmanager
