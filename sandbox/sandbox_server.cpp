/*
 * Serves the plug-in's peers on loopback. Every request, whatever its method, goes through
 * Dispatch, which logs it and routes a GET below /tokens/ or a POST to either web-post page;
 * anything else gets 404. Answer applies the page's Fault first, checking delay, then garbage,
 * then forced status, before the normal reply. Stop sets stopping_ under stopMutex_ and wakes any
 * delayed answer, which then gets 503. Registration ids come from a counter that starts at
 * firstRegID and is advanced with fetch_add.
 */
#include "sandbox_server.h"

#include <string_view>
#include <utility>

#include "format/format.h"

namespace sandbox {
namespace {

constexpr std::string_view kTokensPrefix = "/tokens/";
constexpr char kLoopback[] = "127.0.0.1";
// Neither JSON nor the three-field registration reply.
constexpr char kGarbage[] = "<html>sandbox garbage</html>";

// Whether the raw target names exactly one non-empty segment below /tokens/:
// the token must arrive percent-encoded as a single path segment.
bool IsTokenTarget(const std::string& target) {
  // The raw target still carries the query, so it is cut at '?'. For example, "/tokens/a%2Fb?x=1"
  // passes, while "/tokens/a/b" and "/tokens/" fail.
  const std::string_view path = std::string_view(target).substr(0, target.find('?'));
  return path.starts_with(kTokensPrefix) && path.size() > kTokensPrefix.size() &&
         path.find('/', kTokensPrefix.size()) == std::string_view::npos;
}

}  // namespace

SandboxServer::SandboxServer(SandboxSettings settings, RequestLog& log)
    : settings_(std::move(settings)), log_(log), nextRegID_(settings_.firstRegID) {
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    Dispatch(request, response);
  };
  // One catch-all per method: every request is logged, routing is ours.
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Patch(".*", handler);
  server_.Delete(".*", handler);
  server_.Options(".*", handler);
}

base::Result<int> SandboxServer::Bind(int port) {
  if (port == 0) {
    // bind_to_any_port returns the chosen port, or a negative value on failure.
    const int bound = server_.bind_to_any_port(kLoopback);
    if (bound < 0) return base::Error("cannot bind 127.0.0.1 on a free port");
    return bound;
  }
  if (!server_.bind_to_port(kLoopback, port)) return format::Errorf("cannot bind 127.0.0.1:%d", port);
  return port;
}

base::Status SandboxServer::Run() {
  {
    std::lock_guard lock(stopMutex_);
    // A Stop that came before Run leaves the server not listening, and Run returns success at
    // once.
    if (stopping_) return base::Ok();
  }
  if (!server_.listen_after_bind()) return base::Error("serving failed");
  return base::Ok();
}

void SandboxServer::Stop() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  server_.stop();
}

bool SandboxServer::Wait(std::chrono::milliseconds delay) {
  std::unique_lock lock(stopMutex_);
  // wait_for returns true once stopping_ is set, so Wait is true only when the full delay ran out
  // without a stop.
  return !stopped_.wait_for(lock, delay, [this] { return stopping_; });
}

void SandboxServer::Dispatch(const httplib::Request& request, httplib::Response& response) {
  log_.Write(request);
  if (request.method == "GET" && IsTokenTarget(request.target)) return Answer(Page::Tokens, request, response);
  if (request.method == "POST" && IsWebPostPage(request.path, "/tfr_wplinuxreg.asp")) {
    return Answer(Page::Register, request, response);
  }
  if (request.method == "POST" && IsWebPostPage(request.path, "/tfr_wpagentuninstallpid.asp")) {
    return Answer(Page::Uninstall, request, response);
  }
  response.status = 404;
  response.set_content("no such page\n", "text/plain");
}

bool SandboxServer::IsWebPostPage(const std::string& path, const std::string& page) const {
  return path == page || (!settings_.webpostPrefix.empty() && path == settings_.webpostPrefix + page);
}

void SandboxServer::Answer(Page page, const httplib::Request& request, httplib::Response& response) {
  const Fault fault = settings_.faults.For(page);
  // The delay runs first, so a slow page can also answer garbage or a forced status afterwards.
  if (fault.delay.count() > 0 && !Wait(fault.delay)) {
    response.status = 503;
    response.set_content("sandbox stopping\n", "text/plain");
    return;
  }
  if (fault.garbage) {
    // Garbage combined with a forced status uses that status: "register=500" plus "--garbage
    // register" answers 500 with the garbage body.
    response.status = fault.status.value_or(200);
    response.set_content(kGarbage, "text/html");
    return;
  }
  if (fault.status) {
    response.status = *fault.status;
    response.set_content("sandbox: forced failure\n", "text/plain");
    return;
  }
  switch (page) {
    case Page::Tokens: return AnswerTokens(request, response);
    case Page::Register: return AnswerRegister(request, response);
    case Page::Uninstall: return response.set_content("OK", "text/plain");
  }
}

void SandboxServer::AnswerTokens(const httplib::Request& request, httplib::Response& response) const {
  // The router's path is already percent-decoded once: exactly the token.
  const auto details = settings_.tokens.Lookup(request.path.substr(kTokensPrefix.size()));
  if (!details) {
    response.status = 404;
    response.set_content("unknown token\n", "text/plain");
    return;
  }
  response.set_content(*details, "application/json");
}

void SandboxServer::AnswerRegister(const httplib::Request& request, httplib::Response& response) {
  // The first missing parameter of the three ends the request with 400.
  for (const char* name : {"mmid", "sid", "rty"}) {
    if (!request.has_param(name)) {
      response.status = 400;
      response.set_content(format::Sprintf("missing query parameter %s\n", name), "text/plain");
      return;
    }
  }
  // fetch_add returns the value before the increment, so with the default start the first reply is
  // "OK|registered|1000", and concurrent workers each get a different id.
  response.set_content(format::Sprintf("OK|registered|%d", nextRegID_.fetch_add(1)), "text/plain");
}

}  // namespace sandbox
