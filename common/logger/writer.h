#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"

namespace logger {

// A write-and-close stream: the sink of records. Each record arrives in one Write.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `bytes` or reports why not.
  virtual base::Status Write(std::string_view bytes) = 0;
  // Releases what the stream holds; a file writer reopens its file on the next write.
  virtual base::Status Close() = 0;
};

// Wraps a stream so that closing it does nothing; writes pass straight through.
class nopCloser final : public Writer {
 public:
  explicit nopCloser(std::shared_ptr<Writer> inner) : inner_(std::move(inner)) {}
  base::Status Write(std::string_view bytes) override { return inner_->Write(bytes); }
  base::Status Close() override { return base::Ok(); }

 private:
  std::shared_ptr<Writer> inner_;
};

// Drops everything written to it.
class DiscardWriter final : public Writer {
 public:
  base::Status Write(std::string_view) override { return base::Ok(); }
  base::Status Close() override { return base::Ok(); }
};

// Writes to an open file descriptor that it does not own (standard output or error).
class DescriptorWriter final : public Writer {
 public:
  explicit DescriptorWriter(int fd) : fd_(fd) {}
  base::Status Write(std::string_view bytes) override;
  base::Status Close() override { return base::Ok(); }

 private:
  int fd_;
};

// Keeps everything written to it in memory; tests redirect records here with SetWriter.
class BufferWriter final : public Writer {
 public:
  base::Status Write(std::string_view bytes) override;
  base::Status Close() override { return base::Ok(); }
  // Returns everything written so far.
  std::string Text() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Writes all of `bytes` to `fd`, retrying after interruptions and short writes.
base::Status WriteAll(int fd, std::string_view bytes);

}  // namespace logger
