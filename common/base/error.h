#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// The behaviour behind an Error. Most errors are plain texts; richer kinds
// (coded errors with call stacks) override how the formatter's verbs show them.
class ErrorImpl {
 public:
  virtual ~ErrorImpl() = default;
  // The error's text, as Go's Error() gives it.
  virtual std::string Message() const = 0;
  // The text for the formatter's %s, %v and %+v verbs; plain errors show their message.
  virtual std::string Format(char verb, bool plus) const {
    (void)verb;
    (void)plus;
    return Message();
  }
};

// An error value: cheap to copy, never empty, carrying the exact text the system prints.
class Error {
 public:
  explicit Error(std::string message);
  explicit Error(std::shared_ptr<const ErrorImpl> impl) : impl_(std::move(impl)) {}

  std::string Message() const { return impl_->Message(); }
  std::string Format(char verb, bool plus) const { return impl_->Format(verb, plus); }
  // The underlying implementation, for callers that look for a specific kind.
  const ErrorImpl& Impl() const { return *impl_; }
  template <class T>
  const T* As() const { return dynamic_cast<const T*>(impl_.get()); }

 private:
  std::shared_ptr<const ErrorImpl> impl_;
};

}  // namespace base
