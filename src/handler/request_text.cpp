#include "handler/request_text.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "format/format.h"

namespace handler {
namespace {

// Headers whose values are credentials: the registration token, the proxy
// settings with their password, and a proxy login.
constexpr std::array<std::string_view, 3> kSecretHeaders = {
    "Velvane-Platform-Registration-Token", "Velvane-Platform-Proxy-Setting", "Proxy-Authorization"};

bool isSecret(std::string_view name) {
  return std::find(kSecretHeaders.begin(), kSecretHeaders.end(), name) != kSecretHeaders.end();
}

}  // namespace

std::string DescribeRequest(const protocol::Request& request) {
  std::string headers;
  for (const auto& [name, values] : request.Headers) {
    if (!headers.empty()) headers += ' ';
    headers += name + ":[";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) headers += ' ';
      headers += isSecret(name) ? "<redacted>" : values[i];
    }
    headers += ']';
  }
  return format::Sprintf("{Path:%s Headers:map[%s] BodyLength:%d}", request.Path, headers, request.Body.size());
}

}  // namespace handler
