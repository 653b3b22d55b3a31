#pragma once

// Helpers shared by the fuzz targets: a hard stop for a broken property, a
// logger that formats every record but writes nowhere, a leak check for
// secrets, and an in-memory file for readers that take a path.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "logger/log.h"

namespace fuzz {

// Returns the fuzz input as text.
inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Stops the run with `what` when a property does not hold; libFuzzer keeps the input as a crash.
void Require(bool holds, std::string_view what);

// Creates (once per name) a logger at TRACE level that drops its records, so
// that every log call still formats its message. Empty `name` is the process logger.
std::shared_ptr<logger::Log> QuietLogger(const std::string& name);

// Stops the run when `secret` shows in `shown` although nothing public carried
// it; short secrets are skipped, as they turn up anywhere by chance.
void RequireHidden(std::string_view secret, std::string_view shown, std::string_view publicText, std::string_view what);

// A file in memory (memfd) whose content is replaced for each input; readers
// open it through Path(), so no disk is touched.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the whole content.
  void Set(std::string_view content);
  const std::string& Path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace fuzz
