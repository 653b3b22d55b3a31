// Feeds arbitrary bytes as the move-site file: the reader must end in a record
// or an error, and a record written back must read back the same.
#include <cstddef>
#include <cstdint>

#include "config/records.h"
#include "fuzz_support.h"
#include "json/encode.h"

namespace {

fuzz::MemoryFile* file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::QuietLogger("");  // the reader logs through the process logger
  file = new fuzz::MemoryFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  file->Set(fuzz::Text(data, size));
  config::Records() = {};
  auto read = config::ReadMoveSiteFromJSON(file->Path());
  if (!read) {
    fuzz::Require(config::Records().moveSiteConfig == nullptr, "a failed read left a record behind");
    return 0;
  }
  const config::MoveSiteConfig record = **read;
  auto written = json::WriteByteStream(&record);
  fuzz::Require(written.ok(), "the move-site record cannot be written");
  file->Set(*written);
  config::Records() = {};
  auto again = config::ReadMoveSiteFromJSON(file->Path());
  fuzz::Require(again.ok(), "the written move-site record cannot be read");
  fuzz::Require(
      (*again)->IsMoveSiteInitiated == record.IsMoveSiteInitiated && (*again)->MoveToSite == record.MoveToSite,
      "the move-site record reads back different");
  return 0;
}
