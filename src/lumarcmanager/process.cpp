#include "lumarcmanager/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <optional>

#include "format/format.h"

extern char** environ;

namespace lumarcmanager {
namespace {

std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string ErrnoText(int errnum) {
  char buffer[256];
  return LowerFirst(strerror_r(errnum, buffer, sizeof buffer));
}

base::Error StartError(const std::string& program, int errnum) {
  if (errnum == ENOENT && program.find('/') == std::string::npos) {
    return format::Errorf("exec: %q: executable file not found in $PATH", program);
  }
  return format::Errorf("fork/exec %s: %s", program, ErrnoText(errnum));
}

// Owns the spawn attributes for one start.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// How often a silent child is checked for its end, and how long its output is still read after it ended.
constexpr int kExitCheckMillis = 50;
constexpr auto kDrainAfterExit = std::chrono::milliseconds(100);

// Whether the child has ended; it is left for WaitFor to collect.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Reads the pipe, keeping at most kMaxCapturedOutput bytes so the child never blocks on a full pipe, until
// its end of file or a short drain after the child ended: a background process the child left behind may
// hold the pipe open for long and must not hold up the task.
std::string Drain(int fd, pid_t pid) {
  std::string kept;
  char buffer[16 * 1024];
  std::optional<std::chrono::steady_clock::time_point> drainEnd;
  while (true) {
    int timeout = kExitCheckMillis;
    if (!drainEnd && Ended(pid)) drainEnd = std::chrono::steady_clock::now() + kDrainAfterExit;
    if (drainEnd) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*drainEnd - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(std::min<std::int64_t>(left.count(), kExitCheckMillis));
    }
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::size_t room = kMaxCapturedOutput - kept.size();
    kept.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  return kept;
}

base::Status WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return format::Errorf("wait: %s", ErrnoText(errno));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return base::Ok();
    return format::Errorf("exit status %d", WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return format::Errorf("signal: %s", LowerFirst(strsignal(WTERMSIG(status))));
  return format::Errorf("wait status %d", status);
}

}  // namespace

base::Result<std::string> RunProgram(const std::string& program, const std::vector<std::string>& args,
                                     ProgramOutput output) {
  int pipeFds[2] = {-1, -1};
  if (output == ProgramOutput::Capture && ::pipe2(pipeFds, O_CLOEXEC) != 0) return StartError(program, errno);

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output == ProgramOutput::Capture) {
    posix_spawn_file_actions_adddup2(actions.get(), pipeFds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Nothing of the plug-in beyond the three standard streams reaches the child.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (output == ProgramOutput::Capture) ::close(pipeFds[1]);
  if (spawned != 0) {
    if (output == ProgramOutput::Capture) ::close(pipeFds[0]);
    return StartError(program, spawned);
  }
  std::string captured;
  if (output == ProgramOutput::Capture) {
    captured = Drain(pipeFds[0], pid);
    ::close(pipeFds[0]);
  }
  if (auto status = WaitFor(pid); !status) return status.error();
  return captured;
}

}  // namespace lumarcmanager
