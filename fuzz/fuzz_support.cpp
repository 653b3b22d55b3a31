#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "logger/logger.h"

namespace fuzz {

// Secrets shorter than this appear in ordinary text too often to prove a leak.
constexpr std::size_t kShortestTellingSecret = 8;

void Require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

std::shared_ptr<logger::Log> QuietLogger(const std::string& name) {
  logger::Config config;
  config.Name = name;
  config.LogLevel = logger::LogLevel::TRACE;
  config.Destination = logger::Destination::DISCARD;
  // A second Create for the same name returns the registered logger unchanged.
  return logger::Create(config).logger;
}

void RequireHidden(std::string_view secret, std::string_view shown, std::string_view publicText,
                   std::string_view what) {
  if (secret.size() < kShortestTellingSecret || shown.find(secret) == std::string_view::npos ||
      publicText.find(secret) != std::string_view::npos) {
    return;
  }
  std::fprintf(stderr, "secret: %.*s\nshown in: %.*s\n", static_cast<int>(secret.size()), secret.data(),
               static_cast<int>(shown.size()), shown.data());
  Require(false, what);
}

MemoryFile::MemoryFile() : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
  Require(fd_ >= 0, "memfd_create failed");
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { ::close(fd_); }

void MemoryFile::Set(std::string_view content) {
  Require(::ftruncate(fd_, 0) == 0, "ftruncate of the memory file failed");
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t wrote = ::pwrite(fd_, content.data() + done, content.size() - done, static_cast<off_t>(done));
    Require(wrote > 0, "write to the memory file failed");
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace fuzz
