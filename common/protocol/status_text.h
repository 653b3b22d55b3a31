#pragma once

#include <string_view>

namespace protocol {

// Returns the standard reason phrase of an HTTP status code (RFC 9110 and the
// IANA registry), or "" for a code without one.
std::string_view StatusText(int code);

}  // namespace protocol
