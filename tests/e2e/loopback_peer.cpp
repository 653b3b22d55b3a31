/*
 * Runs a TCP listener on a loopback port chosen by the kernel. One accept thread polls it and
 * starts a thread per connection that runs the caller's serve function. The atomic stopping flag
 * is shared by the accept loop and every serve call, and the mutex guards the lists of descriptors
 * and threads. The destructor sets the flag, joins the acceptor so no connection can be added,
 * hangs up each connection, joins the serve threads and only then closes descriptors. The free
 * helpers read an HTTP header block, send a whole buffer and block until the flag turns.
 */
#include "e2e/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace e2e {
namespace {

constexpr int kPollMilliseconds = 50;

}  // namespace

LoopbackPeer::LoopbackPeer(Serve serve) : serve_(std::move(serve)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address is zero-initialised, so its port is 0 and bind takes any free port; getsockname
  // then reads that port back into the same struct. errno comes from whichever call failed first.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("loopback peer: ") + std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackPeer::~LoopbackPeer() {
  stopping_ = true;
  // The acceptor is joined before connections_ is walked, so no push_back can race with the loop
  // below.
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  // Serve threads are joined before any close, so a thread never sees its descriptor number
  // reused.
  for (auto& thread : threads_) thread.join();
  for (int fd : connections_) ::close(fd);
  ::close(listener_);
}

std::string LoopbackPeer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackPeer::acceptLoop() {
  while (!stopping_) {
    pollfd watched{listener_, POLLIN, 0};
    // The 50 ms poll timeout lets the loop recheck stopping_ rather than block in accept past
    // shutdown.
    if (::poll(&watched, 1, kPollMilliseconds) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.push_back(fd);
    threads_.emplace_back([this, fd] {
      serve_(fd, stopping_);
      // Hang up once served; the descriptor itself is closed last, so its number is not reused meanwhile.
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

std::string ReadRequestHead(int fd) {
  std::string head;
  char buffer[4096];
  // Reads until the blank line ends the headers. Bytes after it that arrive in the same recv stay
  // in the result.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return head;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a vanished peer return an error here instead of raising SIGPIPE in the
    // test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void WaitForStop(const std::atomic<bool>& stopping) {
  while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
}

}  // namespace e2e
