// Every task first looks through the process table for a running legacy
// installer; its cost grows with the number of processes on the machine.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "utils/process_check.h"

namespace {

void BM_InstallerCheckOverProc(benchmark::State& state) {
  std::size_t processes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(utils::kProcRoot)) {
    const auto name = entry.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++processes;
  }
  for (auto _ : state) benchmark::DoNotOptimize(utils::IsProcessRunningByName({"WKSASetup", "SRVASetup", "irsetup"}));
  state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_InstallerCheckOverProc)->Unit(benchmark::kMicrosecond);

}  // namespace
