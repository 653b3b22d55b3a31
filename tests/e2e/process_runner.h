#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Runs real programs for end-to-end tests: the plug-in binary fed real bytes,
// and stand-in processes that live for the length of a test.
namespace e2e {

// How to start a program.
struct Command {
  std::string Program;            // the path executed
  std::vector<std::string> Args;  // the arguments after argument 0
  std::string Argv0;              // argument 0; the program path when empty
  std::string WorkingDir;         // where it runs; the test's own folder when empty
  std::string Stdin;              // fed to standard input, which is then closed
  std::vector<std::string> Env;   // NAME=value entries added to, or replacing in, the test's environment
  bool StdoutClosed = false;      // standard output's reader is gone before the program starts
  std::size_t StdoutReadLimit = 0;  // when not 0, standard output's reader goes away after this many bytes
};

// What a finished program left behind.
struct Finished {
  std::string Stdout;
  std::string Stderr;
  int ExitStatus = -1;  // -1 when a signal ended the program
  int TermSignal = 0;   // the signal that ended it, if any
};

// Runs the command to its end and returns its output and exit status. A
// program still running after `limit` is killed, so a hang fails the test
// instead of stalling the suite.
Finished RunCommand(const Command& command, std::chrono::seconds limit = std::chrono::seconds(60));

// A program that runs in the background while the object lives; it is killed
// (and reaped) when the object goes, and also when the test process dies.
class Background {
 public:
  // Starts the command with standard input, output and error on /dev/null.
  explicit Background(const Command& command);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The environment variable naming a program that runs the plug-in binary, with its arguments, for
// example "valgrind -q --error-exitcode=99"; RunCommand and Background put it in front of the plug-in.
inline constexpr const char* kWrapperVariable = "PROVKIT_E2E_WRAPPER";

// Returns the plug-in binary under test.
std::string PluginBinary();

// Returns the length of the RFC 3339 time (up to nine fractional digits,
// "Z" or a numeric offset) that starts at `at`, or 0 when none starts there.
std::size_t TimeLength(std::string_view text, std::size_t at);

// Replaces every RFC 3339 time other than the zero time 0001-01-01T00:00:00Z
// with "<time>", so outputs that carry the current time compare byte for byte.
std::string NormaliseTimes(const std::string& text);

}  // namespace e2e
