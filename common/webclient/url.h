#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace webclient {

// Where a URL connects to.
struct Endpoint {
  std::string Scheme;  // lower case
  std::string Host;    // lower case; an IPv6 address without brackets; empty when the URL names none
  int Port = 0;        // the scheme's default port when the URL names none

  // Returns "host:port", with brackets around an IPv6 address.
  std::string Address() const;
};

// Reads scheme, host and port of an absolute URL the way libcurl will read
// it for the request; nullopt when libcurl cannot parse it or cannot be loaded.
std::optional<Endpoint> EndpointOf(std::string_view url);

// Checks that `url` can stand in a request line, as Go's url.ParseRequestURI
// does (absolute URL or absolute path, well-formed authority and escapes);
// fails with Go's text, e.g. `parse "x/y": invalid URI for request`.
base::Status ParseRequestURI(std::string_view url);

// Percent-encodes every byte but letters, digits, "-", "_" and "~", so the
// text stays one path segment whatever it holds ("/", "?", "#", "." included).
std::string EscapePathSegment(std::string_view text);

}  // namespace webclient
