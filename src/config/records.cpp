#include "config/records.h"

#include <filesystem>

#include "format/format.h"
#include "fs/atomic_file.h"
#include "fs/read_file.h"
#include "json/encode.h"
#include "logger/logger.h"

namespace config {
namespace {

// Configuration is read at start-up or outside any one request's work.
constexpr std::string_view kTransactionID = "provkit-plugin";
constexpr mode_t kFolderMode = 0755;

// Decodes the first JSON value of `content`, which must be an object.
template <class Record>
base::Status DecodeDocument(std::string_view content, Record& record, std::string_view recordName) {
  auto value = json::ParseFirst(content);
  if (!value) return value.error();
  // A null document would decode to nothing at all: there is no configuration in it.
  if (value->is_null()) return format::Errorf("json: cannot unmarshal null into Go value of type %s", recordName);
  return json::ObjectReader::Decode(*value, record, recordName);
}

// Reads `path` into the shared record `shared`, keeping the identity of an
// existing record so that every holder sees the new values.
template <class Record>
base::Result<std::shared_ptr<Record>> ReadShared(std::shared_ptr<Record>& shared, const std::string& path,
                                                 std::string_view recordName) {
  const auto log = logger::Get();
  log->Debug(kTransactionID, "Looking for JSON config file at %s", path);
  const auto fail = [&](const base::Error& error) -> base::Result<std::shared_ptr<Record>> {
    log->Error(kTransactionID, "Unable-To-Parse-Data", "Failed to read config from JSON at %s, error: %v", path, error);
    shared.reset();
    return error;
  };
  auto content = fsutil::ReadFile(path);
  if (!content) return fail(content.error());
  // Decoded into a copy, so that a bad file leaves no half-read record behind.
  Record decoded = shared ? *shared : Record{};
  if (auto status = DecodeDocument(*content, decoded, recordName); !status) return fail(status.error());
  if (shared) {
    *shared = std::move(decoded);
  } else {
    shared = std::make_shared<Record>(std::move(decoded));
  }
  log->Debug(kTransactionID, "Read config from JSON file %s", path);
  return shared;
}

}  // namespace

ProcessRecords& Records() {
  static ProcessRecords records;
  return records;
}

base::Result<std::shared_ptr<PluginConfig>> ReadConfigFromJSON(const std::string& path) {
  return ReadShared(Records().pluginConfig, path, "PluginConfig");
}

base::Result<std::shared_ptr<MoveSiteConfig>> ReadMoveSiteFromJSON(const std::string& path) {
  return ReadShared(Records().moveSiteConfig, path, "MoveSiteConfig");
}

base::Status UpdateMoveSiteToConfig(MoveSiteConfig* record, const std::string& path, std::string_view site,
                                    bool initiated) {
  if (record != nullptr) {
    record->MoveToSite = site;
    record->IsMoveSiteInitiated = initiated;
  }
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!folder.empty()) {
    if (auto status = fsutil::MakeDirs(folder, kFolderMode); !status) return status;
  }
  return json::WriteFile(path, static_cast<const MoveSiteConfig*>(record));
}

}  // namespace config
