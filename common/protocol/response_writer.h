#pragma once

#include <string>

#include "base/result.h"
#include "protocol/message.h"

namespace protocol {

// Returns the exact bytes sent to the agent for a response: the HTTP/1.1
// status line, "Connection: close", the headers in byte order of their names
// (one line per value, line breaks in values turned to blanks, values
// trimmed, invalid names and the framing headers Content-Length,
// Transfer-Encoding and Trailer left out), "X-Request-Id" from
// TransactionID, an empty line and the body as it is. A body without a
// "Content-Type" header gets a sniffed one. Fails, producing nothing, for a
// status outside 100 to 999.
base::Result<std::string> SerializeResponse(const Response& response);

}  // namespace protocol
