#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "format/format.h"

namespace webclient {

// Header fields by canonical name; a field may repeat.
using Header = std::map<std::string, std::vector<std::string>>;

// One outgoing request; the body is sent whole (none when empty).
struct Request {
  std::string Method;
  std::string URL;
  webclient::Header Headers;
  std::string Body;

  // Shows the method and the URL with its credentials masked; header values
  // and the body never reach a log line.
  void Describe(format::Fields& f) const;
};

// A response read to its end; the connection is already released.
struct Response {
  int Status = 0;
  webclient::Header Headers;
  std::string Body;
};

// Returns the canonical form of a header name ("content-type" gives
// "Content-Type"); a name holding a character outside the token set stays unchanged.
std::string CanonicalHeaderKey(std::string_view name);

// Accepts a method that is an HTTP token, as "net/http: invalid method %q" otherwise.
base::Status CheckMethod(std::string_view method);

// Whether every character of `text` is an HTTP token character.
bool IsToken(std::string_view text);

}  // namespace webclient
