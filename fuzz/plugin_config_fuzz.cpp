// Feeds arbitrary bytes as the plug-in configuration file: the reader must
// end in a record or an error, and the record's detailed form must not show
// the registration-token key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/records.h"
#include "format/format.h"
#include "fuzz_support.h"

namespace {

fuzz::MemoryFile* file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::QuietLogger("");  // the reader logs through the process logger
  file = new fuzz::MemoryFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::Text(data, size);
  file->Set(input);
  config::Records() = {};
  auto read = config::ReadConfigFromJSON(file->Path());
  if (!read) {
    fuzz::Require(config::Records().pluginConfig == nullptr, "a failed read left a record behind");
    return 0;
  }
  const config::PluginConfig& cfg = **read;
  // The key is a credential: only its mask may show. The same form without the
  // key tells whether another field carries the same text on its own.
  config::PluginConfig withoutKey = cfg;
  withoutKey.RegistrationTokenKey.clear();
  fuzz::RequireHidden(cfg.RegistrationTokenKey, format::Sprintf("%+v", cfg), format::Sprintf("%+v", withoutKey),
                      "the token key shows in the detailed form of the configuration");
  return 0;
}
