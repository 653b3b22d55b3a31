// Reads arbitrary bytes as an INI file and writes it back: whatever the writer
// produces must read back to the same file, and values set through the API
// (the legacy keys the plug-in writes, with arbitrary values) must read back as set.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "ini/ini.h"

namespace {

// Section and key names of the legacy files that the plug-in sets values under.
const std::pair<const char*, const char*> kLegacyKeys[] = {
    {"MACHINE_INFO", "DCRegId"},
    {"MACHINE_INFO", "RegisterID"},
    {"MACHINE_INFO", "MachineName"},
    {"CONTROLLER_INFO", "SiteId"},
    {"CONTROLLER_INFO", "MemberId"},
    {"PROXY_INFO", "ProxyUser"},
    {"", "DefaultKey"},
    {"HKLM\\Software\\Lumarc", "RegID"},
};

// Serialises `file`, reads the text back and checks that it serialises to the same text.
void RequireStableText(const ini::File& file) {
  auto text = file.Serialize();
  if (!text) return;  // a value the text cannot carry is refused, not written
  auto reread = ini::File::Parse(*text);
  fuzz::Require(reread.ok(), "the writer's output does not parse");
  auto again = reread->Serialize();
  if (again.ok() && *again == *text) return;
  std::fprintf(stderr, "written:\n%s\nread back and written again:\n%s\n", text->c_str(),
               again.ok() ? again->c_str() : again.error().Message().c_str());
  fuzz::Require(false, "the writer's output reads back to a different file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string text = input.ConsumeRandomLengthString(4096);
  auto parsed = ini::File::Parse(text);
  ini::File file = parsed ? std::move(*parsed) : ini::File();
  if (parsed) RequireStableText(file);

  std::vector<std::pair<std::size_t, std::string>> set;
  while (input.remaining_bytes() > 0 && set.size() < 8) {
    const std::size_t which = input.ConsumeIntegralInRange<std::size_t>(0, std::size(kLegacyKeys) - 1);
    std::string value = input.ConsumeRandomLengthString(256);
    file.SectionOrAppend(kLegacyKeys[which].first).Set(kLegacyKeys[which].second, value);
    set.emplace_back(which, std::move(value));
  }
  auto written = file.Serialize();
  if (!written) return 0;
  auto reread = ini::File::Parse(*written);
  fuzz::Require(reread.ok(), "the writer's output does not parse");
  for (auto it = set.rbegin(); it != set.rend(); ++it) {
    const auto [section, key] = kLegacyKeys[it->first];
    const ini::Section* found = reread->Find(section);
    fuzz::Require(found != nullptr, "a written section is missing");
    const std::string* value = found->Find(key);
    fuzz::Require(value != nullptr, "a written key is missing");
    // Only the last value set under a key counts; earlier ones were replaced.
    const bool last = std::find_if(set.rbegin(), it, [&](const auto& s) { return s.first == it->first; }) == it;
    if (last) fuzz::Require(*value == it->second, "a written value reads back different");
  }
  RequireStableText(*reread);
  return 0;
}
