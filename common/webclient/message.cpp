/*
 * Validates HTTP method tokens, canonicalises header names and describes a request for logs; one
 * character test backs both the validator and the canonicaliser.
 */
#include "webclient/message.h"

#include "webclient/redact.h"

namespace webclient {

void Request::Describe(format::Fields& f) const {
  f.Add("Method", Method);
  f.Add("URL", RedactURL(URL));
}

namespace {

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

std::string CanonicalHeaderKey(std::string_view name) {
  for (char c : name) {
    if (!IsTokenChar(c)) return std::string(name);
  }
  std::string key(name);
  bool upper = true;
  for (char& c : key) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A letter is upper-cased only at the start or right after a hyphen, and every other letter is
    // lower-cased: "x-REQUEST-id" gives "X-Request-Id".
    upper = c == '-';
  }
  return key;
}

base::Status CheckMethod(std::string_view method) {
  // An empty method fails here too, since IsToken rejects empty text.
  if (!IsToken(method)) return format::Errorf("net/http: invalid method %q", method);
  return base::Ok();
}

}  // namespace webclient
