// Decodes arbitrary proxy headers (base64 of a JSON object) and move bodies
// (base64 of a JSON object with the destination site): any input must end in
// a value or an error, and an error must not show the proxy's user name or password.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "fuzz_support.h"
#include "handler/task_handlers.h"
#include "json/decode.h"
#include "utils/credentials.h"

namespace {

// The fixed words of the proxy errors: a credential made of them proves no leak.
constexpr std::string_view kErrorWords =
    "failed to decrypt base64 proxy setting with err: illegal base64 data at input byte "
    "failed to Unmarshal Proxy Details with err: json: cannot unmarshal number string bool array object null "
    "into Go value of type into Go struct field ProxySetting.IP ProxySetting.Port ProxySetting.UserName "
    "ProxySetting.Password ProxySetting.Protocol of type int string";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Returns the texts of the credential members of a proxy object, whatever JSON type they have.
std::vector<std::string> Credentials(std::string_view header) {
  std::vector<std::string> found;
  const auto first = header.find_first_not_of(" \t\r\n");
  header = first == std::string_view::npos ? std::string_view() : header.substr(first);
  header = header.substr(0, header.find_last_not_of(" \t\r\n") + 1);
  auto decoded = codec::DecodeBase64(header);
  if (!decoded) return found;
  auto value = json::ParseFirst(*decoded);
  if (!value || !value->is_object()) return found;
  for (const auto& [name, member] : value->items()) {
    if (!EqualsIgnoringCase(name, "Password") && !EqualsIgnoringCase(name, "UserName")) continue;
    found.push_back(member.is_string() ? member.get<std::string>()
                                       : member.dump(-1, ' ', false, json::Value::error_handler_t::replace));
  }
  return found;
}

void ReadProxyHeader(std::string_view header) {
  auto proxy = utils::ReadProxySettingsFromRequest(header);
  if (proxy) return;
  const std::string& text = proxy.error().Message();
  for (const std::string& secret : Credentials(header)) {
    fuzz::RequireHidden(secret, text, kErrorWords, "a proxy credential shows in the header's error");
  }
}

void ReadMoveBody(std::string_view body) {
  handler::TaskInput input;
  (void)handler::decodeFromBase64(input, body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool proxyHeader = input.ConsumeBool();
  const std::string text = input.ConsumeRemainingBytesAsString();
  if (proxyHeader) {
    ReadProxyHeader(text);
  } else {
    ReadMoveBody(text);
  }
  return 0;
}
