/*
 * Implements Error's string constructor with a plain-text ErrorImpl whose Message returns the
 * stored text unchanged.
 */
#include "base/error.h"

namespace base {
namespace {

class TextError final : public ErrorImpl {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string Message() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

Error::Error(std::string message) : impl_(std::make_shared<TextError>(std::move(message))) {}

}  // namespace base
