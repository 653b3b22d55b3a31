#pragma once

#include <functional>
#include <string>

#include "base/result.h"

// Removal and compression of rotated log files. Compression never leaves a
// partial ".gz" under its final name: it writes "<rotated>.gz.tmp", syncs it,
// renames it into place and only then deletes the rotated file. A pass also
// finishes what a killed process left: rotated files still uncompressed, and
// temporary files whose rotated file is gone.
namespace logger {

// Which rotated files of one log file to keep.
struct RetentionPolicy {
  std::string fileName;  // the live log file; rotated ones sit beside it
  int maxBackups = 0;    // newest rotated files kept
  int maxAgeDays = 0;    // older rotated files are removed

  friend bool operator==(const RetentionPolicy&, const RetentionPolicy&) = default;
};

// Compresses `source` with gzip into a new file `target` and syncs it to disk.
base::Status GzipFile(const std::string& source, const std::string& target);

// Performs the compression of one rotated file; tests replace it to hold a
// compression half-way.
inline std::function<base::Status(const std::string& source, const std::string& target)> compressFile = GzipFile;

// Runs one clean-up pass on the calling thread: removes rotated files beyond the
// newest maxBackups and older than maxAgeDays (by the time in their names), then
// compresses the rest. Several processes may run passes on the same files.
void CleanUpRotated(const RetentionPolicy& policy);

// Queues a pass for the background thread, which starts on first use and is
// joined at process exit after finishing the queued passes. Nothing is queued
// while no rotated file is due for removal or compression and no
// half-compressed file is left.
void ScheduleCleanUp(const RetentionPolicy& policy);

// Blocks until every queued pass has finished.
void WaitForCleanUp();

}  // namespace logger
