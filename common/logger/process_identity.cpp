/*
 * Derives the process's own name and launch directory from argument 0, caches the host name, and
 * cleans paths lexically for the directory lookup. ProcessName and InvocationPath each build their
 * value once in a function-local static, so every call returns the same reference. Hostname keeps
 * its cache under a mutex and stores a name only after a successful read, so a failed read is
 * tried again on the next call.
 */
#include "logger/process_identity.h"

#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <vector>

namespace logger::util {
namespace {

// glibc keeps argument 0 exactly as the program was started with it.
std::string_view programPath() { return program_invocation_name != nullptr ? program_invocation_name : ""; }

}  // namespace

// Splits on '/' and keeps a stack of elements. For example, "a/./b/../../../c/" pushes a, skips
// ".", pushes b, pops b, pops a, keeps the unmatched ".." and pushes c, giving "../c".
std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // A ".." cancels the element before it unless that element is itself a kept "..". On a rooted
    // path a leading ".." is dropped, because nothing lies above "/"; for example, "/../x" gives
    // "/x".
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (part != ".." || !rooted) {
      parts.push_back(part);
    }
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // Only a relative path that cancels out ends up empty, for example "a/.." gives ".".
  return out.empty() ? "." : out;
}

const std::string& ProcessName() {
  static const std::string name = [] {
    const std::string_view path = programPath();
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  }();
  return name;
}

const std::string& InvocationPath() {
  static const std::string dir = [] {
    const std::string_view path = programPath();
    const auto slash = path.rfind('/');
    // The slash is kept so that a bare "/" stays rooted: "./bin/tool" gives "./bin/", cleaned to
    // "bin". A bare "tool" gives an empty view, which CleanPath turns into ".".
    return CleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
  }();
  return dir;
}

std::string Hostname(std::string_view fallback) {
  static std::mutex mutex;
  static std::optional<std::string> known;
  std::lock_guard lock(mutex);
  if (!known) {
    char buffer[HOST_NAME_MAX + 1] = {};
    // One byte less than the zeroed buffer is offered, so a truncated name still ends in a
    // terminator. On failure `known` stays empty.
    if (gethostname(buffer, sizeof buffer - 1) != 0) return std::string(fallback);
    known = buffer;
  }
  return *known;
}

}  // namespace logger::util
