#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "logger/cleanup.h"
#include "logger/writer.h"

namespace logger {

// The log file: opened on the first write (directories 0755, file 0600,
// appending), moved aside to a time-stamped name before a write that would take
// it past the maximum size, its rotated copies cleaned up in the background.
//
// Several processes may write the same file (O_APPEND). Each write holds an
// exclusive flock on the file while it checks that the descriptor still names
// the file at the path (following the path when another writer rotated it),
// checks the size, rotates if needed and writes; so no file is rotated twice
// and no record is split or lands in a rotated copy.
class RotatingFileWriter final : public Writer {
 public:
  struct Options {
    std::string fileName;
    std::int64_t maxBytes = 0;
    int maxBackups = 0;
    int maxAgeDays = 0;
  };

  explicit RotatingFileWriter(Options options) : options_(std::move(options)) {}
  ~RotatingFileWriter() override;

  // Writes one record; one larger than the maximum size is refused whole.
  base::Status Write(std::string_view bytes) override;
  // Closes the file; the next write opens it again.
  base::Status Close() override;

 private:
  enum class Threshold { Reach, Pass };  // rotate when size + write reaches, or passes, the maximum

  // Opens the file at the path (creating it and its directories when missing),
  // closing the descriptor held before.
  base::Status open(mode_t mode, bool& existed);
  // Moves the locked file aside and opens a new one with its `mode`.
  base::Status rotate(mode_t mode);
  void scheduleCleanUp() const;

  Options options_;
  std::mutex mutex_;
  int fd_ = -1;
};

}  // namespace logger
