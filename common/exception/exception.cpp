#include "exception/exception.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace exception {
namespace {

constexpr int kMaxCallers = 32;
constexpr int kOwnFrames = 4;

std::string Demangle(const char* symbol) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(symbol);
}

// One frame as two lines: "\t\t<function>\n\t<module>:<offset>\n". No line
// tables are read at run time; "addr2line -e <module> <offset>" gives the
// source line. Unknown names show as "??".
void AppendFrame(std::string& out, void* address) {
  // A return address points past the call; one byte back lies inside it.
  const auto* inside = static_cast<const char*>(address) - 1;
  Dl_info info{};
  const bool found = ::dladdr(inside, &info) != 0;
  out.append("\t\t").append(found && info.dli_sname ? Demangle(info.dli_sname) : "??").append("\n\t");
  if (found && info.dli_fname && info.dli_fname[0] != '\0') {
    const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    char hex[2 * sizeof offset];
    const auto end = std::to_chars(hex, hex + sizeof hex, offset, 16).ptr;
    out.append(info.dli_fname).append(":0x").append(hex, end);
  } else {
    out.append("??:0");
  }
  out.push_back('\n');
}

std::string DescribeData(const Data& data) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [key, value] : data) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(key).push_back(':');
    out.append(value);
  }
  out.push_back(']');
  return out;
}

}  // namespace

Exception::Exception(std::string code, std::optional<base::Error> inner, Data data, std::vector<void*> callers)
    : code_(std::move(code)), inner_(std::move(inner)), data_(std::move(data)), callers_(std::move(callers)) {}

std::string Exception::Format(char verb, bool plus) const {
  if (verb == 's') return code_ + "\n";
  if (verb != 'v') return {};
  std::string out = code_ + "\n";
  if (!data_.empty()) out.append("\tdata-").append(DescribeData(data_)).push_back('\n');
  const std::size_t frames = plus ? callers_.size() : std::min<std::size_t>(callers_.size(), 1);
  for (std::size_t i = 0; i < frames; ++i) AppendFrame(out, callers_[i]);
  if (inner_) out.append(inner_->Format(verb, plus)).push_back('\n');
  return out;
}

[[gnu::noinline]] base::Error New(std::string code, std::optional<base::Error> inner, Data data) {
  // Room for this function and any frames of an instrumenting runtime above it.
  void* frames[kMaxCallers + kOwnFrames];
  const int depth = ::backtrace(frames, kMaxCallers + kOwnFrames);
  // The error belongs to this function's caller: start at the address it returns to.
  void** first = std::find(frames, frames + depth, __builtin_return_address(0));
  if (first == frames + depth) first = depth > 1 ? frames + 1 : frames;
  std::vector<void*> callers(first, std::min(first + kMaxCallers, frames + depth));
  return base::Error(
      std::make_shared<const Exception>(std::move(code), std::move(inner), std::move(data), std::move(callers)));
}

}  // namespace exception
