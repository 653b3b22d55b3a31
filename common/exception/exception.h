#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace exception {

// Named values a coded error may carry for diagnosis.
using Data = std::map<std::string, std::string>;

// A coded error: its text is the code alone, while %v and %+v add where it was
// made (the innermost call frame, or every captured frame) and its inner error.
class Exception final : public base::ErrorImpl {
 public:
  Exception(std::string code, std::optional<base::Error> inner, Data data, std::vector<void*> callers);

  std::string Message() const override { return code_; }
  // %s gives the code and a newline; %v the code, any data, the frame where the
  // error was made and the inner error; %+v every captured frame instead of one.
  std::string Format(char verb, bool plus) const override;

  const std::string& GetErrorCode() const { return code_; }
  const std::optional<base::Error>& GetInnerError() const { return inner_; }
  const Data& GetData() const { return data_; }

 private:
  std::string code_;
  std::optional<base::Error> inner_;
  Data data_;
  std::vector<void*> callers_;  // return addresses, the error's maker first
};

// Makes a coded error around `inner` and captures the caller's call stack (at most 32 frames).
base::Error New(std::string code, std::optional<base::Error> inner = std::nullopt, Data data = {});

}  // namespace exception
