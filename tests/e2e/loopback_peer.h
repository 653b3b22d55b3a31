#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A misbehaving network peer on 127.0.0.1 for end-to-end fault tests: every
// connection is served by one function on a thread of its own.
namespace e2e {

class LoopbackPeer {
 public:
  // Serves one accepted connection, which is hung up when it returns; it should return once `stopping`
  // turns true.
  using Serve = std::function<void(int fd, const std::atomic<bool>& stopping)>;

  // Listens on a free loopback port and serves every connection with `serve`.
  explicit LoopbackPeer(Serve serve);
  // Stops listening, cuts every connection and waits for the serving threads.
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int port() const { return port_; }
  // Returns "http://127.0.0.1:<port>".
  std::string url() const;

 private:
  void acceptLoop();

  Serve serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// Reads up to the end of an HTTP header block (or the connection's end) and returns what was read.
std::string ReadRequestHead(int fd);

// Writes all of `bytes`; returns false once the other side is gone.
bool SendAll(int fd, std::string_view bytes);

// Waits until `stopping` turns true.
void WaitForStop(const std::atomic<bool>& stopping);

}  // namespace e2e
