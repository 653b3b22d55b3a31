// Runs provkit-sandbox as a real process and talks to it over loopback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

// The process environment handed on to posix_spawn, so the child sees the test's own variables.
extern char** environ;

namespace {

// One provkit-sandbox process: started with arguments, its port read from the
// first line of its standard output, stopped by a signal.
class SandboxProcess {
 public:
  // Prepends the binary as argv[0]; argv points into `args`' strings, which live until the
  // constructor returns. The child's stdout goes into a pipe and its stderr is truncated into
  // `stderrPath`.
  SandboxProcess(std::vector<std::string> args, const std::string& stderrPath) {
    args.insert(args.begin(), PROVKIT_SANDBOX_BIN);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child drops its copy of the read end; it only writes to the pipe.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets ReadLine see end of file when the child exits without
    // printing a line; otherwise the read would block.
    close(out[1]);
    stdout_ = out[0];
    if (spawned != 0) throw std::runtime_error("spawn failed");
    // Reading the first line here means the child has printed its listening line, or exited,
    // before any test uses it.
    firstLine_ = ReadLine();
  }
  // A child not yet reaped by Stop is killed with SIGKILL and reaped, so a failed assertion leaves
  // no server running.
  ~SandboxProcess() {
    if (pid_ > 0) Stop(SIGKILL);
    close(stdout_);
  }

  const std::string& firstLine() const { return firstLine_; }
  int port() const {
    const auto colon = firstLine_.rfind(':');
    return colon == std::string::npos ? 0 : std::stoi(firstLine_.substr(colon + 1));
  }
  // Sends `signal` and returns the raw wait status.
  int Stop(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Marks the child as reaped so the destructor sends no second signal.
    pid_ = -1;
    return status;
  }

 private:
  // Reads one byte at a time so nothing past the newline is consumed. Stops at '\n' (not kept),
  // end of file or a read error.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string firstLine_;
};

// Each log line must be one JSON object; a line that is not JSON makes parse throw.
std::vector<nlohmann::json> LogLines(const std::string& path) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(testsupport::ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// URL encoding is off, so "%2F" and a raw "/" reach the server as written; the first two exchanges
// depend on telling them apart.
httplib::Client ClientFor(const SandboxProcess& sandbox) {
  httplib::Client client("127.0.0.1", sandbox.port());
  client.set_url_encode(false);  // targets are sent exactly as written here
  return client;
}

// Uses a token whose name holds '/' and '=', registration IDs from 7, and a second prefix
// "/second/".
TEST(SandboxProcess, AnswersThePagesAndLogsEachRequest) {
  testsupport::TempDir dir;
  SandboxProcess sandbox({"--port", "0", "--port-file", dir / "port", "--log", dir / "requests.log", "--token",
                          "tok/en=x=P1:S1", "--first-regid", "7", "--webpost-prefix", "/second/"},
                         dir / "stderr");
  ASSERT_TRUE(sandbox.firstLine().starts_with("listening 127.0.0.1:")) << sandbox.firstLine();
  ASSERT_GT(sandbox.port(), 0);
  // The port file holds the same port followed by a newline.
  EXPECT_EQ(testsupport::ReadFile(dir / "port"), std::to_string(sandbox.port()) + "\n");

  auto client = ClientFor(sandbox);
  struct Exchange {
    std::string name;
    std::string method;
    std::string target;
    int status;
    std::string body;
  };
  const std::string reg = "/tfr_wplinuxreg.asp?mmid=P1&sid=S1&rty=WKSA";
  // Registrations count from 7, so the first gets 7 and the one under "/second" gets 8, showing
  // one counter serves both prefixes. The token must arrive as one encoded path segment; its raw
  // form does not match the token route.
  const std::vector<Exchange> exchanges = {
      {"known token, one encoded segment", "GET", "/tokens/tok%2Fen%3Dx", 200,
       R"({"PartnerID":"P1","ClientID":"","SiteID":"S1","EndpointID":""})"},
      {"token not encoded", "GET", "/tokens/tok/en=x", 404, "no such page\n"},
      {"unknown token", "GET", "/tokens/other", 404, "unknown token\n"},
      {"register", "POST", reg, 200, "OK|registered|7"},
      {"register under the prefix", "POST", "/second" + reg, 200, "OK|registered|8"},
      {"register without rty", "POST", "/tfr_wplinuxreg.asp?mmid=P1&sid=S1", 400, "missing query parameter rty\n"},
      {"uninstall", "POST", "/second/tfr_wpagentuninstallpid.asp", 200, "OK"},
      {"page by GET", "GET", reg, 404, "no such page\n"},
  };
  for (const auto& e : exchanges) {
    SCOPED_TRACE(e.name);
    auto result = e.method == "GET" ? client.Get(e.target.c_str())
                                    : client.Post(e.target.c_str(), "<wplinuxreg>\n</wplinuxreg>", "text/xml");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, e.status);
    EXPECT_EQ(result->body, e.body);
  }

  const auto lines = LogLines(dir / "requests.log");
  // One log line per exchange, including those answered 404 and 400.
  ASSERT_EQ(lines.size(), exchanges.size());
  EXPECT_EQ(lines[0]["method"], "GET");
  // The log holds the decoded path, even though the target was sent encoded.
  EXPECT_EQ(lines[0]["path"], "/tokens/tok/en=x");
  EXPECT_EQ(lines[0]["query"], "");
  EXPECT_EQ(lines[3]["method"], "POST");
  EXPECT_EQ(lines[3]["path"], "/tfr_wplinuxreg.asp");
  EXPECT_EQ(lines[3]["query"], "mmid=P1&sid=S1&rty=WKSA");
  EXPECT_EQ(lines[3]["headers"]["Content-Type"], "text/xml");
  // The logged headers must not include a REMOTE_ADDR entry.
  EXPECT_FALSE(lines[3]["headers"].contains("REMOTE_ADDR")) << lines[3];
  EXPECT_EQ(lines[3]["body"], "<wplinuxreg>\n</wplinuxreg>");

  // SIGTERM must end the process with exit status 0.
  const int status = sandbox.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Starts on the default port. Garbage on tokens still answers 200, but with a body that is not
// JSON. Uninstall has both a 50 ms delay and a forced 503, and the 503 must still arrive after the
// delay.
TEST(SandboxProcess, ShowsTheFaultsItWasGiven) {
  testsupport::TempDir dir;
  SandboxProcess sandbox({"--log", dir / "requests.log", "--token", "t=P:S", "--fail", "register=500", "--garbage",
                          "tokens", "--fail", "uninstall=503", "--delay", "uninstall=50"},
                         dir / "stderr");
  ASSERT_GT(sandbox.port(), 0);
  auto client = ClientFor(sandbox);

  auto token = client.Get("/tokens/t");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->status, 200);
  EXPECT_FALSE(nlohmann::json::accept(token->body)) << token->body;

  auto reg = client.Post("/tfr_wplinuxreg.asp?mmid=P&sid=S&rty=WKSA", "", "text/xml");
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->status, 500);
  EXPECT_EQ(reg->body, "sandbox: forced failure\n");

  auto uninstall = client.Post("/tfr_wpagentuninstallpid.asp", "", "text/xml");
  ASSERT_TRUE(uninstall);
  EXPECT_EQ(uninstall->status, 503);
}

// Register is delayed 600000 ms. Each signal must end the process with status 0 and still answer
// the pending request with 503 instead of dropping it.
TEST(SandboxProcess, StopsOnSigintAndSigtermEvenDuringADelay) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    testsupport::TempDir dir;
    SandboxProcess sandbox({"--log", dir / "requests.log", "--delay", "register=600000"}, dir / "stderr");
    ASSERT_GT(sandbox.port(), 0);
    // -1 means no response at all, so a 503 can only come from the server.
    auto reply = std::async(std::launch::async, [&sandbox] {
      auto client = ClientFor(sandbox);
      auto result = client.Post("/tfr_wplinuxreg.asp?mmid=P&sid=S&rty=WKSA", "", "text/xml");
      return result ? result->status : -1;
    });
    // The request is logged on arrival; stop once it is inside its delay.
    for (int i = 0; i < 500 && LogLines(dir / "requests.log").empty(); ++i) {
      // Polls up to 500 × 10 ms, five seconds in all, for the request's log line.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int status = sandbox.Stop(signal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(reply.get(), 503);
  }
}

// Each bad option must make the process exit 1 before printing a listening line, with one error
// line on stderr after the program-name prefix.
TEST(SandboxProcess, RefusesBadOptions) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unknown page", {"--fail", "tokenz=500"}, "unknown page \"tokenz\" (want tokens, register or uninstall)"},
      {"status out of range", {"--fail", "register=99"}, "\"register=99\": want a number from 100 to 599 after \"=\""},
      {"delay not a number",
       {"--delay", "register=1s"},
       "\"register=1s\": want a number from 0 to 3600000 after \"=\""},
      {"token without site", {"--token", "abc=P1"}, "--token: want TOKEN=PARTNER:SITE"},
      {"relative prefix", {"--webpost-prefix", "second"}, "--webpost-prefix must start with \"/\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    SandboxProcess sandbox(c.args, dir / "stderr");
    // Empty because ReadLine hit end of file when the child exited.
    EXPECT_EQ(sandbox.firstLine(), "");
    // The child has already exited; the signal reaches an unreaped child harmlessly, and waitpid
    // collects its exit status 1.
    const int status = sandbox.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(testsupport::ReadFile(dir / "stderr"), "provkit-sandbox: " + c.error + "\n");
  }
}

}  // namespace
