/*
 * Starts child processes for end-to-end tests with fork and execve. One path runs a program to its
 * end with its input fed and its output captured; the other keeps a program alive in the
 * background until its owner goes. Both first pass the command through wrapped, which may put the
 * wrapper program from the environment in front of the plug-in binary. They then build an
 * ExecImage before forking, so the child only calls dup2, chdir and execve. RunCommand watches the
 * child's three pipes with poll under a deadline and then reaps the child; the time helpers at the
 * end rewrite timestamps so captured output compares exactly.
 */
#include "e2e/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <tuple>

extern char** environ;

namespace e2e {
namespace {

// The argument and environment arrays of one exec, built before forking
// because the child may only make async-signal-safe calls.
struct ExecImage {
  std::vector<std::string> argStrings;
  std::vector<std::string> envStrings;
  // argv and envp hold pointers into argStrings and envStrings, so those vectors must not grow
  // once the pointers are taken; each array ends in a null entry, as execve requires.
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit ExecImage(const Command& command) {
    argStrings.push_back(command.Argv0.empty() ? command.Program : command.Argv0);
    argStrings.insert(argStrings.end(), command.Args.begin(), command.Args.end());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      // name keeps the trailing '=', so for an inherited "PATH=/bin" an extra "PATH=/x" matches it
      // but "PATHX=1" does not.
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      // An inherited entry is dropped when any Command::Env entry starts with its name and '='.
      for (const std::string& extra : command.Env) replaced = replaced || extra.rfind(name, 0) == 0;
      if (!replaced) envStrings.push_back(entry);
    }
    // The extra entries go after the inherited ones that were kept.
    envStrings.insert(envStrings.end(), command.Env.begin(), command.Env.end());
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// In the child: puts the given descriptors on 0, 1 and 2, moves to the
// working folder and executes the program; exit status 127 when it cannot.
[[noreturn]] void execChild(const Command& command, ExecImage& image, int in, int out, int err) {
  // The child gets SIGKILL when its parent dies, so a crashed test leaves no stray program behind.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // RunCommand ignores SIGPIPE in the test process, and ignored dispositions survive execve.
  // Restoring the default lets a program that writes to a closed standard output die from SIGPIPE
  // as usual.
  signal(SIGPIPE, SIG_DFL);
  // The pipe and /dev/null descriptors carry close-on-exec, which dup2 clears on the copies, so
  // only 0, 1 and 2 survive execve.
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
  if (!command.WorkingDir.empty() && chdir(command.WorkingDir.c_str()) != 0) _exit(127);
  execve(command.Program.c_str(), image.argv.data(), image.envp.data());
  // This is reached only when execve fails; _exit skips the atexit handlers and stdio buffers
  // copied from the parent by fork.
  _exit(127);
}

// A pipe whose ends close themselves; the parent's ends do not leak into children.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    // O_CLOEXEC keeps every pipe end out of the executed program except the copies placed on 0, 1
    // and 2.
    if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
  }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
  // Closing twice is harmless because a closed end is -1 and is skipped, so ends can be closed
  // early and the destructor still runs.
  void closeEnd(int end) {
    if (fds[end] >= 0) close(fds[end]);
    fds[end] = -1;
  }
};

// Returns the path of a program named without a folder, searched on PATH as a shell would.
std::string onPath(const std::string& name) {
  // A name containing a slash is used as given, since execve needs a path.
  if (name.find('/') != std::string::npos) return name;
  std::istringstream folders(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty PATH entry stands for the current folder.
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // When nothing executable is found, the bare name is returned; execve then fails and the child
  // exits with 127.
  return name;
}

// Runs the plug-in under the program given in PROVKIT_E2E_WRAPPER (words split at blanks), e.g. valgrind;
// the plug-in then sees its real path as argument 0. Other programs run as given.
Command wrapped(const Command& command) {
  const char* wrapper = std::getenv(kWrapperVariable);
  // Only the plug-in binary is wrapped; an unset or empty variable leaves every command unchanged.
  if (wrapper == nullptr || *wrapper == '\0' || command.Program != PluginBinary()) return command;
  std::istringstream words(wrapper);
  std::vector<std::string> args;
  for (std::string word; words >> word;) args.push_back(word);
  Command result = command;
  // With the variable set to "tool -q" and the plug-in run with arguments {a}, the result runs
  // tool's path with {-q, plug-in path, a}. Argv0 is cleared so the wrapper sees its own path.
  result.Program = onPath(args.front());
  result.Argv0.clear();
  result.Args.assign(args.begin() + 1, args.end());
  result.Args.push_back(command.Program);
  result.Args.insert(result.Args.end(), command.Args.begin(), command.Args.end());
  return result;
}

void fillStatus(Finished& finished, int status) {
  // A signal leaves ExitStatus at its default of -1, and a normal exit leaves TermSignal at 0.
  if (WIFEXITED(status)) finished.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) finished.TermSignal = WTERMSIG(status);
}

}  // namespace

Finished RunCommand(const Command& given, std::chrono::seconds limit) {
  // Feeding a program that exits without reading must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  const Command command = wrapped(given);
  ExecImage image(command);
  Pipe in, out, err;
  // Closing the read end before fork means the child's standard output never has a reader, so its
  // first write fails with EPIPE or SIGPIPE.
  if (command.StdoutClosed) out.closeEnd(0);
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) execChild(command, image, in.fds[0], out.fds[1], err.fds[1]);
  // The parent drops the child's ends; without this the output pipes would never reach end of
  // file, because the parent would still hold a writer.
  in.closeEnd(0);
  out.closeEnd(1);
  err.closeEnd(1);

  Finished finished;
  std::size_t written = 0;
  // With no input to feed, the child sees end of file at once.
  if (command.Stdin.empty()) in.closeEnd(1);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The loop runs until both outputs reach end of file or are closed on purpose; an open input
  // alone does not keep it going.
  while (out.fds[0] >= 0 || err.fds[0] >= 0) {
    // Closed ends are -1, which poll skips with revents 0, so one array layout serves every state.
    std::array<pollfd, 3> watched{{{in.fds[1], POLLOUT, 0}, {out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Past the deadline the child is killed; waitpid below then reaps it, and TermSignal shows
    // SIGKILL.
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    // On EINTR the loop goes on, and the time left is recomputed on the next pass.
    if (poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) fail("poll");
    if (watched[0].revents != 0) {
      const ssize_t n = write(in.fds[1], command.Stdin.data() + written, command.Stdin.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // The write end is closed once all input is written or a write fails, for example with EPIPE
      // when the child stopped reading, since SIGPIPE is ignored here.
      if (n < 0 || written == command.Stdin.size()) in.closeEnd(1);
    }
    // The indexes 1 and 2 match the pollfd positions; each entry pairs a pipe with the Finished
    // string it fills.
    for (auto [index, pipe, sink] : {std::tuple{1, &out, &finished.Stdout}, std::tuple{2, &err, &finished.Stderr}}) {
      if (watched[index].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(pipe->fds[0], buffer, sizeof buffer);
      if (n > 0) {
        sink->append(buffer, static_cast<std::size_t>(n));
        // With a StdoutReadLimit of 10 and reads of 4 and 8 bytes, 12 bytes are kept and then the
        // reader closes, so later writes by the child fail as with StdoutClosed.
        if (index == 1 && command.StdoutReadLimit != 0 && sink->size() >= command.StdoutReadLimit) pipe->closeEnd(0);
      } else if (n == 0 || errno != EINTR) {
        pipe->closeEnd(0);
      }
    }
  }
  int status = 0;
  // Retrying on EINTR ensures the child is reaped and its status read.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  fillStatus(finished, status);
  return finished;
}

Background::Background(const Command& given) {
  const Command command = wrapped(given);
  ExecImage image(command);
  // One descriptor serves as input, output and error; close-on-exec keeps the original out of the
  // program.
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) fail("open /dev/null");
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) execChild(command, image, null, null, null);
  close(null);
}

Background::~Background() {
  // Killing and then waiting ensures the child neither outlives the object nor stays a zombie.
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string PluginBinary() { return PROVKIT_PLUGIN_BIN; }

// Matches the 19-character date-time shape, then an optional fraction of one to nine digits, then
// "Z" or a ±dd:dd offset. For the shape "dddd-dd-ddTdd:dd:dd.ddd+dd:dd", that gives 19 + 4 + 6 =
// 29.
std::size_t TimeLength(std::string_view text, std::size_t at) {
  // In a shape, 'd' stands for any decimal digit and every other character must match exactly; a
  // shape that runs past the end of the text fails.
  const auto shapeAt = [&text](std::size_t from, std::string_view shape) {
    if (from + shape.size() > text.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const char c = text[from + i];
      if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return false;
    }
    return true;
  };
  if (!shapeAt(at, "dddd-dd-ddTdd:dd:dd")) return 0;
  std::size_t end = at + 19;
  if (end < text.size() && text[end] == '.') {
    std::size_t digits = 0;
    while (end + 1 + digits < text.size() && digits < 10 && shapeAt(end + 1 + digits, "d")) ++digits;
    // Counting stops at ten digits, so a ten-digit fraction is rejected rather than cut short at
    // nine.
    if (digits == 0 || digits > 9) return 0;
    end += 1 + digits;
  }
  if (shapeAt(end, "Z")) return end + 1 - at;
  if (shapeAt(end, "+dd:dd") || shapeAt(end, "-dd:dd")) return end + 6 - at;
  return 0;
}

std::string NormaliseTimes(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = TimeLength(text, at);
    if (length == 0) {
      // Where no time starts, one character is copied and the next position is tried.
      out += text[at++];
      continue;
    }
    const std::string_view time(text.data() + at, length);
    // The zero time is kept as is; every other match becomes "<time>", and the scan resumes after
    // it.
    out += time == "0001-01-01T00:00:00Z" ? time : std::string_view("<time>");
    at += length;
  }
  return out;
}

}  // namespace e2e
