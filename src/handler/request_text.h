#pragma once

#include <string>

#include "protocol/message.h"

namespace handler {

// Describes a received request for the debug log: path, headers and body
// size. The values of the headers that carry credentials are redacted.
std::string DescribeRequest(const protocol::Request& request);

}  // namespace handler
