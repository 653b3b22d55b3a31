#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

#include "logger/logger.h"
#include "logger/writer.h"
#include "support/temp_dir.h"

// Real loopback servers and a real proxy for tests of outbound requests.
namespace webclient::testservers {

// One request as a test server received it.
struct Received {
  std::string Method;
  std::string Target;  // the request target as sent (absolute form through a proxy)
  httplib::Headers Headers;
  std::string Body;

  // Returns the first value of a header, or nullopt when it was not sent.
  std::optional<std::string> Header(const std::string& name) const;
};

// Certificate and key files of a self-signed certificate for 127.0.0.1.
struct TlsFiles {
  std::string Certificate;
  std::string Key;
};

// Makes a self-signed certificate for 127.0.0.1 and localhost with the openssl CLI.
TlsFiles MakeSelfSignedCertificate(const testsupport::TempDir& dir);

// Answers a request; gets the request as received.
using Handler = std::function<void(const Received&, httplib::Response&)>;

// Returns a handler that answers every request with `status` and `body`.
Handler Respond(int status, std::string body = "");

// An HTTP or HTTPS server on a free loopback port, running on its own threads
// until destroyed, that records every request (CONNECT included) and answers with its handler.
class LoopbackServer {
 public:
  explicit LoopbackServer(Handler handler);
  LoopbackServer(Handler handler, const TlsFiles& tls);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // Returns "<scheme>://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;
  std::vector<Received> requests() const;

 private:
  void Start(Handler handler);

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Received> requests_;
  std::thread thread_;
};

// A TCP server on a free loopback port that treats each connection by a
// script: the n-th connection gets the n-th step, later ones the last step.
// It reads each request (except when it never answers) and keeps its bytes.
class RawServer {
 public:
  // Close after reading the request, hold the connection open without a word,
  // or answer 200 with the body "ok".
  enum class Step { CloseAtOnce, NeverAnswer, AnswerOk };
  explicit RawServer(std::vector<Step> steps);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;
  int connections() const { return connections_; }
  // Returns the requests as they arrived on the wire.
  std::vector<std::string> requests() const;

 private:
  void Serve();

  std::vector<Step> steps_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> connections_ = 0;
  std::vector<int> held_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// tinyproxy on a free loopback port that requires a Basic login, started in
// the foreground and ended with the object; its log lives in `dir`.
class Tinyproxy {
 public:
  Tinyproxy(const testsupport::TempDir& dir, std::string_view user, std::string_view password,
            std::initializer_list<int> connectPorts);
  ~Tinyproxy();
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;

  int port() const { return port_; }
  // Returns the proxy's log, to show what it saw.
  std::string log() const;

 private:
  std::string logPath_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Sets (or, with nullopt, removes) environment variables for one scope and
// restores their earlier values afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Removes every proxy variable of the environment for one scope.
class WithoutProxyEnv : public ScopedEnv {
 public:
  WithoutProxyEnv();
};

// Returns a loopback TCP port that nothing listens on right now.
int FreePort();

// A real logger at TRACE level whose records are kept in memory.
class RecordingLog {
 public:
  RecordingLog();
  // Returns every record written so far, one per line.
  std::string Text() const;

  std::shared_ptr<logger::Log> log;

 private:
  std::shared_ptr<logger::BufferWriter> buffer_;
};

}  // namespace webclient::testservers
