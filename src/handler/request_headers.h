#pragma once

#include <string_view>

namespace handler {

// The request headers the tasks read their inputs from.
inline constexpr std::string_view kRequestIdHeader = "X-Request-Id";
inline constexpr std::string_view kEndpointHeader = "Private-Endpoint";
inline constexpr std::string_view kProxyHeader = "Velvane-Platform-Proxy-Setting";
inline constexpr std::string_view kTokenHeader = "Velvane-Platform-Registration-Token";

}  // namespace handler
