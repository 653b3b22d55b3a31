// One loopback GET through the outbound request operation against the same GET
// by a bare libcurl handle, to show what the fallbacks' set-up costs.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "communication/communication.h"
#include "webclient/test_servers.h"

namespace {

using webclient::testservers::LoopbackServer;
using webclient::testservers::Respond;

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BM_BareLibcurlGet(benchmark::State& state) {
  LoopbackServer server(Respond(200, "ok"));
  const std::string url = server.url("/x");
  for (auto _ : state) {
    CURL* curl = curl_easy_init();  // a new handle per request, as the operation makes new clients
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("request failed");
    curl_easy_cleanup(curl);
  }
}
BENCHMARK(BM_BareLibcurlGet);

void BM_CreateAndExecuteRequest(benchmark::State& state) {
  LoopbackServer server(Respond(200, "ok"));
  const std::string url = server.url("/x");
  logger::Config logConfig;
  logConfig.Name = "communication-bench";
  logConfig.LogLevel = logger::LogLevel::INFO;
  logConfig.Destination = logger::Destination::DISCARD;
  auto communication =
      communication::New(std::make_shared<config::PluginConfig>(), logger::Create(logConfig).logger);
  for (auto _ : state) {
    auto response = communication->CreateAndExecuteRequest("GET", url, "bench", "", {}, nullptr);
    if (!response) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_CreateAndExecuteRequest);

}  // namespace
