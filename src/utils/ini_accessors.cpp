/*
 * Reads and rewrites keys of the legacy INI files. Each call loads the whole file under a size
 * limit and parses it; a read then looks up a section and then a key. Updates go through Update,
 * which changes the parsed file in memory and saves it by serializing and replacing the file
 * atomically, so a failed load or serialization leaves the file as it was.
 */
#include "utils/ini_accessors.h"

#include "format/format.h"
#include "fs/atomic_file.h"
#include "fs/read_file.h"
#include "ini/ini.h"

namespace utils::ini_files {
namespace {

constexpr std::string_view kMachineInfo = "MACHINE_INFO";
constexpr std::string_view kControllerInfo = "CONTROLLER_INFO";
// The legacy files are a few kilobytes; anything near this size is not one of them.
constexpr std::size_t kMaxINIFileSize = 16 * 1024 * 1024;
// This is the mode passed for the written file; the tests show that an existing file keeps its
// 0600 mode after an update.
constexpr mode_t kNewINIFileMode = 0666;

base::Result<ini::File> Load(std::string_view path) {
  // Reading is capped at kMaxINIFileSize, so a larger file fails as "file too large" before any
  // parsing.
  auto text = fsutil::ReadFile(std::string(path), kMaxINIFileSize);
  if (!text) return text.error();
  return ini::File::Parse(*text);
}

base::Status Save(std::string_view path, const ini::File& file) {
  auto text = file.Serialize();
  // Serialization can fail, for example on a value holding a line break, and then nothing is
  // written.
  if (!text) return text.error();
  return fsutil::WriteFileAtomic(std::string(path), *text, kNewINIFileMode);
}

// Lookups are case-sensitive, so a section named "machine_info" does not satisfy "MACHINE_INFO".
base::Result<std::string> ReadKey(const ini::File& file, std::string_view section, std::string_view key) {
  const ini::Section* found = file.Find(section);
  if (found == nullptr) return format::Errorf("section %q does not exist", section);
  const std::string* value = found->Find(key);
  if (value == nullptr) return format::Errorf("error when getting key of section %q: key %q not exists", section, key);
  return *value;
}

// Loads, changes and saves one file; a failed load leaves it untouched.
template <class Change>
base::Status Update(std::string_view path, Change change) {
  auto file = Load(path);
  if (!file) return file.error();
  change(*file);
  return Save(path, *file);
}

}  // namespace

base::Result<RegIDs> GetRegIDs(std::string_view path) {
  auto file = Load(path);
  if (!file) return file.error();
  // RegisterID is read before DCRegId, so when both are missing, RegisterID's absence is the error
  // reported.
  auto registerID = ReadKey(*file, kMachineInfo, "RegisterID");
  if (!registerID) return registerID.error();
  auto dcRegID = ReadKey(*file, kMachineInfo, "DCRegId");
  if (!dcRegID) return dcRegID.error();
  return RegIDs{std::move(*registerID), std::move(*dcRegID)};
}

base::Result<std::string> GetINIValue(std::string_view path, std::string_view section, std::string_view key) {
  auto file = Load(path);
  if (!file) return file.error();
  return ReadKey(*file, section, key);
}

base::Result<std::vector<std::string>> GetPartnerDetailsFromINI(std::string_view path) {
  struct Wanted {
    std::string_view section, key, failure;
  };
  static constexpr Wanted kWanted[] = {{kControllerInfo, "MemberId", "failed to get member id %v"},
                                       {kControllerInfo, "SiteId", "failed to get site id %v"},
                                       {kMachineInfo, "AgentType", "failed to get agent type %v"}};
  std::vector<std::string> details;
  for (const Wanted& wanted : kWanted) {
    // This goes through the replaceable utils::GetINIValue rather than ini_files::GetINIValue, so
    // a substituted reader sees all three lookups. With the default reader, each lookup loads the
    // file anew.
    auto value = utils::GetINIValue(path, wanted.section, wanted.key);
    // The failure text puts the reader's error after a space, as in "failed to get site id error
    // when getting key ...".
    if (!value) return format::Errorf(wanted.failure, value.error());
    details.push_back(std::move(*value));
  }
  return details;
}

base::Result<std::string> UpdateRegisterID(std::string_view path, std::string_view endpointID) {
  std::string machineName;
  auto status = Update(path, [&](ini::File& file) {
    ini::Section& machineInfo = file.SectionOrAppend(kMachineInfo);
    // Keys are set in this order, so in a section lacking them they are appended as DCRegId,
    // RegisterID, MachineName, while an existing key keeps its place.
    machineInfo.Set("DCRegId", "");
    machineInfo.Set("RegisterID", endpointID);
    if (const std::string* name = machineInfo.Find("MachineName")) {
      machineName = *name;
    } else {
      machineInfo.Set("MachineName", "");
    }
  });
  if (!status) return status.error();
  return machineName;
}

base::Status UpdateDeviceListRegID(std::string_view path, std::string_view section, std::string_view value) {
  // An empty section name sets the key above the first section, as the tests show.
  return Update(path, [&](ini::File& file) { file.SectionOrAppend(section).Set("RegID", value); });
}

base::Status UpdateDCRegID(std::string_view path, std::string_view regID) {
  return Update(path, [&](ini::File& file) { file.SectionOrAppend(kMachineInfo).Set("DCRegId", regID); });
}

}  // namespace utils::ini_files
