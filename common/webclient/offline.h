#pragma once

#include <array>
#include <string_view>

#include "base/error.h"

namespace webclient {

// The pieces of "timeout, connection refused, connection was aborted, no such
// host, connection was forcibly closed" cut at each comma and not trimmed, so
// every marker but the first begins with a blank.
inline constexpr std::array<std::string_view, 5> OfflineErrorMarkers = {
    "timeout", " connection refused", " connection was aborted", " no such host", " connection was forcibly closed"};

// Marks a transport error that means the network or the server is out of
// reach: its text becomes "ErrClientOffline : <text>". Other errors pass unchanged.
base::Error ClassifyOffline(const base::Error& error);

}  // namespace webclient
