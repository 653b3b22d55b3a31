// Feeds arbitrary bytes to the request reader and router: any input must end
// in a request or an error, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/request_reader.h"
#include "protocol/url_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto request = protocol::ParseRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (request.ok()) (void)protocol::RequestURLPath(request->Path);
  return 0;
}
