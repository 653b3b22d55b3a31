#pragma once

#include <string>
#include <string_view>

namespace webclient {

// Masks what a URL may carry in secret before it reaches a log line or an
// error text: everything after "/tokens/" up to the query becomes "*****" (the
// registration token), and a password in the user information becomes "***".
std::string RedactURL(std::string_view url);

}  // namespace webclient
