// The formatter makes every message, log line and error text, so its cost is
// paid many times per task.
#include <benchmark/benchmark.h>

#include <string>

#include "base/error.h"
#include "format/format.h"

namespace {

// A record as the plug-in prints them with %+v.
struct Proxy {
  std::string IP = "10.0.0.1";
  int Port = 3128;
  std::string Protocol = "http";
  void Describe(format::Fields& f) const {
    f.Add("IP", IP);
    f.Add("Port", Port);
    f.Add("Protocol", Protocol);
  }
};

void BM_SprintfTextAndNumber(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(format::Sprintf("Starting %s request %d", "PROVKIT-PLUGIN", ++i));
}
BENCHMARK(BM_SprintfTextAndNumber);

void BM_SprintfErrorAndQuoted(benchmark::State& state) {
  const base::Error cause("dial tcp 127.0.0.1:9: connect: connection refused");
  for (auto _ : state) {
    benchmark::DoNotOptimize(format::Sprintf("CreateRequest-1 Failed url %q err: %v", "http://127.0.0.1:9/tokens/x", cause));
  }
}
BENCHMARK(BM_SprintfErrorAndQuoted);

void BM_SprintfRecordWithFieldNames(benchmark::State& state) {
  const Proxy proxy;
  for (auto _ : state) benchmark::DoNotOptimize(format::Sprintf("With Proxy => Initialize HTTP client. Config: %+v", proxy));
}
BENCHMARK(BM_SprintfRecordWithFieldNames);

}  // namespace
