// The install task reads the generated "LumarcMobile.ini", sets the new
// registration id and writes the file back.
#include <benchmark/benchmark.h>

#include "ini/ini.h"
#include "model/legacy_config.h"

namespace {

// The text the plug-in generates for a desktop agent, with a proxy.
std::string GeneratedLegacyFile() {
  model::legacy::Config config;
  config.MemberID = "31337";
  config.SiteID = "4711";
  config.PrimaryWebPostURL = "https://webpost.example.invalid";
  config.SecondaryWebPostURL = "https://webpost2.example.invalid";
  config.UpdateURL = "https://updates.example.invalid";
  config.ProxyIP = "10.0.0.1";
  config.ProxyPort = 3128;
  config.Protocol = "http";
  auto text = config.Parse("WKSA");
  return text ? *text : std::string();
}

void BM_IniRoundTrip(benchmark::State& state) {
  const std::string text = GeneratedLegacyFile();
  if (text.empty()) state.SkipWithError("no generated file");
  for (auto _ : state) {
    auto file = ini::File::Parse(text);
    if (!file) {
      state.SkipWithError("parse failed");
      break;
    }
    file->SectionOrAppend("MACHINE_INFO").Set("DCRegId", "1000");
    benchmark::DoNotOptimize(file->Serialize());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IniRoundTrip);

}  // namespace
