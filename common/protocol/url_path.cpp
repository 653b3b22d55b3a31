/*
 * Extracts the routing path from an HTTP request target. RequestURLPath handles "*" first, strips
 * an optional scheme with CutScheme, and cuts the query. It then drops any "//authority" of a
 * scheme form, and only then percent-decodes with Unescape, so escapes in the query are never
 * checked.
 */
#include "protocol/url_path.h"

namespace protocol {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits off an RFC 3986 scheme ("http:"); returns false when the target has none.
bool CutScheme(std::string_view& target) {
  // A scheme must start with a letter, so ":x" has none and is rejected later for not starting
  // with '/'.
  if (target.empty() || !IsAlpha(target[0])) return false;
  for (std::size_t i = 1; i < target.size(); ++i) {
    const char c = target[i];
    if (c == ':') {
      target.remove_prefix(i + 1);
      return true;
    }
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

base::Result<std::string> Unescape(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    // Both hex digits must exist. For "/a%2", i is 2 and the size is 4, so i + 2 < 4 fails and the
    // escape is malformed.
    const int high = i + 2 < path.size() ? HexDigit(path[i + 1]) : -1;
    const int low = i + 2 < path.size() ? HexDigit(path[i + 2]) : -1;
    if (high < 0 || low < 0) return base::Error("malformed HTTP request: invalid URL escape");
    // For example, "%20" gives 2 << 4 | 0 = 32, a space. '+' is copied unchanged.
    out += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return out;
}

}  // namespace

base::Result<std::string> RequestURLPath(std::string_view target) {
  if (target == "*") return std::string("*");
  std::string_view rest = target;
  const bool hasScheme = CutScheme(rest);
  rest = rest.substr(0, rest.find('?'));
  if (!hasScheme) {
    if (!rest.starts_with('/')) return base::Error("malformed HTTP request: invalid URI for request");
    return Unescape(rest);
  }
  if (!rest.starts_with('/')) return std::string();  // opaque form: no path
  if (rest.starts_with("//")) {                      // authority up to the path
    const std::size_t slash = rest.find('/', 2);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return Unescape(rest);
}

}  // namespace protocol
