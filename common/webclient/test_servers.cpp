#include "webclient/test_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace webclient::testservers {
namespace {

// Starts a program with its output sent to `outputPath`; returns its process id.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outputPath) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void RunAndWait(const std::vector<std::string>& args, const std::string& outputPath) {
  const pid_t pid = Spawn(args, outputPath);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " failed: " + testsupport::ReadFile(outputPath));
  }
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = Loopback(port);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

Received Record(const httplib::Request& request) {
  return {request.method, request.target, request.headers, request.body};
}

}  // namespace

std::optional<std::string> Received::Header(const std::string& name) const {
  const auto found = Headers.find(name);  // httplib compares names without regard to case
  if (found == Headers.end()) return std::nullopt;
  return found->second;
}

TlsFiles MakeSelfSignedCertificate(const testsupport::TempDir& dir) {
  TlsFiles files{dir / "server.crt", dir / "server.key"};
  RunAndWait({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", files.Key, "-out", files.Certificate, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
              "subjectAltName=IP:127.0.0.1,DNS:localhost"},
             dir / "openssl.out");
  return files;
}

Handler Respond(int status, std::string body) {
  return [status, body](const Received&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, "text/plain");
  };
}

LoopbackServer::LoopbackServer(Handler handler) : server_(std::make_unique<httplib::Server>()), scheme_("http") {
  Start(std::move(handler));
}

LoopbackServer::LoopbackServer(Handler handler, const TlsFiles& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.Certificate.c_str(), tls.Key.c_str())), scheme_("https") {
  Start(std::move(handler));
}

void LoopbackServer::Start(Handler handler) {
  const auto serve = [this, handler](const httplib::Request& request, httplib::Response& response) {
    Received received = Record(request);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(received);
    }
    handler(received, response);
  };
  // Routes see the body already read; CONNECT has no route, so it is answered before routing.
  const std::string any = ".*";
  server_->Get(any, serve).Post(any, serve).Put(any, serve).Patch(any, serve).Delete(any, serve).Options(any, serve);
  server_->set_pre_routing_handler([serve](const httplib::Request& request, httplib::Response& response) {
    if (request.method != "CONNECT") return httplib::Server::HandlerResponse::Unhandled;
    serve(request, response);
    return httplib::Server::HandlerResponse::Handled;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing before the accept loop runs, so wait for it.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<Received> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

RawServer::RawServer(std::vector<Step> steps) : steps_(std::move(steps)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) {
    throw std::runtime_error("cannot listen on a loopback port");
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

namespace {

// Reads one request: the header block and as much body as Content-Length names.
std::string ReadRequest(int connection) {
  std::string request;
  char buffer[4096];
  while (true) {
    const auto headerEnd = request.find("\r\n\r\n");
    if (headerEnd != std::string::npos) {
      const auto length = request.find("Content-Length: ");
      const std::size_t body = length < headerEnd ? std::stoul(request.substr(length + 16)) : 0;
      if (request.size() >= headerEnd + 4 + body) return request;
    }
    pollfd readable{connection, POLLIN, 0};
    if (poll(&readable, 1, 2000) <= 0) return request;
    const auto received = recv(connection, buffer, sizeof buffer, 0);
    if (received <= 0) return request;
    request.append(buffer, static_cast<std::size_t>(received));
  }
}

}  // namespace

void RawServer::Serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 20) <= 0) continue;
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    const int index = connections_++;
    const Step step = steps_[std::min<std::size_t>(index, steps_.size() - 1)];
    if (step == Step::NeverAnswer) {
      held_.push_back(connection);
      continue;
    }
    const std::string request = ReadRequest(connection);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    if (step == Step::AnswerOk) {
      const std::string_view answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      [[maybe_unused]] const auto sent = send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    close(connection);
  }
}

std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

RawServer::~RawServer() {
  stopping_ = true;
  thread_.join();
  for (int fd : held_) close(fd);
  close(listener_);
}

std::string RawServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

Tinyproxy::Tinyproxy(const testsupport::TempDir& dir, std::string_view user, std::string_view password,
                     std::initializer_list<int> connectPorts)
    : logPath_(dir / "tinyproxy.log"), port_(FreePort()) {
  std::string config = "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n";
  config += "Allow 127.0.0.1\nLogLevel Info\nLogFile \"" + logPath_ + "\"\n";
  config += "BasicAuth " + std::string(user) + " " + std::string(password) + "\n";
  for (int connectPort : connectPorts) config += "ConnectPort " + std::to_string(connectPort) + "\n";
  const std::string configPath = dir / "tinyproxy.conf";
  testsupport::WriteFile(configPath, config);
  pid_ = Spawn({"tinyproxy", "-d", "-c", configPath}, dir / "tinyproxy.out");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Accepts(port_)) {
    if (std::chrono::steady_clock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) == pid_) {
      throw std::runtime_error("tinyproxy did not start: " + testsupport::ReadFile(dir / "tinyproxy.out"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Tinyproxy::~Tinyproxy() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string Tinyproxy::log() const { return testsupport::ReadFile(logPath_); }

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

WithoutProxyEnv::WithoutProxyEnv()
    : ScopedEnv({{"HTTP_PROXY", std::nullopt},
                 {"http_proxy", std::nullopt},
                 {"HTTPS_PROXY", std::nullopt},
                 {"https_proxy", std::nullopt},
                 {"NO_PROXY", std::nullopt},
                 {"no_proxy", std::nullopt}}) {}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

RecordingLog::RecordingLog() : buffer_(std::make_shared<logger::BufferWriter>()) {
  static int count = 0;
  logger::Config config;
  config.Name = "outbound-test-" + std::to_string(++count);
  config.LogLevel = logger::LogLevel::TRACE;
  config.Destination = logger::Destination::DISCARD;
  log = logger::Create(config).logger;
  log->SetWriter(buffer_);
}

std::string RecordingLog::Text() const { return buffer_->Text(); }

}  // namespace webclient::testservers
