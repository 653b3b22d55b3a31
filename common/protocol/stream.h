#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace protocol {

// A byte source the request is read from.
class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to `size` bytes into `buffer`; 0 means the end of the input.
  virtual base::Result<std::size_t> Read(char* buffer, std::size_t size) = 0;
};

// A byte sink the response is written to.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `data`, or returns the error that stopped it.
  virtual base::Status Write(std::string_view data) = 0;
};

// Reads from a file descriptor (standard input in the plug-in), retrying
// reads that a signal interrupted. Does not own the descriptor.
class FdReader final : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  base::Result<std::size_t> Read(char* buffer, std::size_t size) override;

 private:
  int fd_;
};

// Writes to a file descriptor (standard output in the plug-in), continuing
// after short and interrupted writes. A closed reader end (EPIPE) is returned
// as an error; the process must ignore SIGPIPE for that. Does not own the descriptor.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  base::Status Write(std::string_view data) override;

 private:
  int fd_;
};

// Serves bytes held in memory, for tests and for parsing a byte string.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  base::Result<std::size_t> Read(char* buffer, std::size_t size) override;

 private:
  std::string data_;
  std::size_t offset_ = 0;
};

// Collects the written bytes in memory.
class StringWriter final : public Writer {
 public:
  base::Status Write(std::string_view data) override {
    data_.append(data);
    return base::Ok();
  }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

}  // namespace protocol
