#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <source_location>
#include <string_view>

#include "logger/clock.h"
#include "logger/level.h"
#include "logger/writer.h"

namespace logger {

// The structured core's own levels; FATAL records go in just above Error.
enum class CoreLevel : int { Debug = -1, Info = 0, Warn = 1, Error = 2, AboveError = 3 };

// Returns the core level of a record level, or of a threshold: TRACE and DEBUG
// are Debug, FATAL is AboveError, OFF and the unset level are Info.
CoreLevel CoreLevelOf(const LogLevel& level);

// Writes JSON records to a sink, one write each: a "Caller" member, then the
// fields the logger encoded, then a line feed. Write failures are reported on
// standard error. With sampling on, within each second only the first 100
// records of a level pass, and after that every 100th; records carry no core
// message of their own, so the level alone tells them apart.
class JsonCore {
 public:
  enum class Sampling { Off, On };

  JsonCore(CoreLevel threshold, std::shared_ptr<Writer> sink, Sampling sampling)
      : threshold_(threshold), sink_(std::move(sink)), sampling_(sampling) {}

  // Whether a record at `level` is to be written; counts it for sampling.
  bool Check(CoreLevel level);
  // Writes one record; `fields` are the encoded members that follow "Caller".
  void Write(const std::source_location& where, std::string_view fields);

 private:
  struct Window {
    Clock::time_point resets_at;
    long count = 0;
  };

  bool sampled(CoreLevel level);

  CoreLevel threshold_;
  std::shared_ptr<Writer> sink_;
  Sampling sampling_;
  std::mutex mutex_;
  std::array<Window, 5> windows_;  // one per core level
};

// Appends the caller as records name it: the last two elements of the source
// path, ":" and the line. False when the location is unknown.
bool AppendCaller(std::string& out, const std::source_location& where);

}  // namespace logger
