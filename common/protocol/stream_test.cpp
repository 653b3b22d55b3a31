/*
 * Tests the descriptor streams over pipes. One test interrupts a large transfer with a fast timer
 * signal. One writes to a pipe whose read end is closed. One reads at end of input and then from a
 * closed descriptor.
 */
#include "protocol/stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace protocol {
namespace {

// Sets a signal disposition for the test's duration.
class ScopedSignal {
 public:
  ScopedSignal(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocked reads and writes fail with EINTR
    // old_ keeps the previous disposition so the destructor can restore it.
    sigaction(signal_, &action, &old_);
  }
  ~ScopedSignal() { sigaction(signal_, &old_, nullptr); }

 private:
  int signal_;
  struct sigaction old_ {};
};

void IgnoreTick(int) {}

TEST(FdStreams, CarryEveryByteThroughInterruptedReadsAndWrites) {
  ScopedSignal alarm(SIGALRM, IgnoreTick);
  itimerval every100us{{0, 100}, {0, 100}};
  // SIGALRM fires every 100 microseconds, so blocked reads and writes are interrupted many times
  // during the transfer.
  setitimer(ITIMER_REAL, &every100us, nullptr);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // 4 MiB is far larger than a pipe's buffer, so the writer blocks until the reader thread drains
  // it.
  std::string sent(4 * 1024 * 1024, '\0');
  // Each byte depends on its index, so a lost, repeated or reordered chunk changes the received
  // string.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7919 % 251);
  std::string received;
  std::thread reader([&] {
    FdReader in(fds[0]);
    char buffer[4096];
    for (;;) {
      auto n = in.Read(buffer, sizeof buffer);
      if (!n.ok() || *n == 0) break;
      received.append(buffer, *n);
    }
  });
  const auto status = FdWriter(fds[1]).Write(sent);
  // Closing the write end makes the reader's next read return 0, which ends the thread. The timer
  // is stopped before the read end is closed.
  close(fds[1]);
  reader.join();
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  close(fds[0]);

  ASSERT_TRUE(status.ok()) << status.error().Message();
  EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size() << " bytes";
}

TEST(FdWriter, ReturnsBrokenPipeAsAnError) {
  // With SIGPIPE ignored, writing to a pipe without a reader fails with EPIPE instead of ending
  // the process.
  ScopedSignal ignore(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  const auto status = FdWriter(fds[1]).Write("HTTP/1.1 200 OK\r\n");
  close(fds[1]);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Message(), "write response: Broken pipe");
}

TEST(FdReader, ReturnsEndOfInputAndErrors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  char buffer[16];
  auto end = FdReader(fds[0]).Read(buffer, sizeof buffer);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, 0u);
  close(fds[0]);

  // fds[0] was closed above, so read fails with EBADF.
  auto failed = FdReader(fds[0]).Read(buffer, sizeof buffer);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Message(), "read request: Bad file descriptor");
}

}  // namespace
}  // namespace protocol
