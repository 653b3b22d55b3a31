// Every task starts by parsing the agent's request from standard input.
#include <benchmark/benchmark.h>

#include <string_view>

#include "protocol/request_reader.h"

namespace {

// An install request as the agent sends it: token and proxy headers, no body.
constexpr std::string_view kInstallRequest =
    "POST /provkit/installLumarc HTTP/1.1\r\n"
    "X-Request-Id: bench-install\r\n"
    "Velvane-Platform-Agent-Service-Url: http://127.0.0.1:8080\r\n"
    "Velvane-Platform-Registration-Token: "
    "dc4cd2df72126e89b77dba1ec061a36683b858da40d901408b8f4216694d3405a56ef34fff64d5a534c8ebc51ec3d4683ebd6d\r\n"
    "Velvane-Platform-Proxy-Setting: "
    "eyJJUCI6IjEwLjAuMC4xIiwiUG9ydCI6MzEyOCwiVXNlck5hbWUiOiIiLCJQYXNzd29yZCI6IiIsIlByb3RvY29sIjoiaHR0cCJ9\r\n"
    "Private-Endpoint: 5b7c2f9e-1d4a-4c3b-9e8f-0a1b2c3d4e5f\r\n"
    "\r\n";

void BM_ParseInstallRequest(benchmark::State& state) {
  for (auto _ : state) {
    auto request = protocol::ParseRequest(kInstallRequest);
    if (!request) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(request);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInstallRequest.size()));
}
BENCHMARK(BM_ParseInstallRequest);

}  // namespace
