/*
 * Builds the program's version metadata from a JSON text it carries plus a build stamp, then turns
 * it into the record the Version command prints. BuildMetadata first sets the stamp fields and the
 * start time, then decodes the embedded text into the same object. GetMetadata does this once per
 * process and returns the cached result. Times are encoded as UTC text, except the start time,
 * which LocalRFC3339 gives in the local zone with its offset.
 */
#include "app/metadata.h"

#include <time.h>

#include <cstdlib>
#include <mutex>

#include "format/format.h"
#include "handler/notification.h"

namespace app {
namespace {

// The version texts the program carries; decoded on first use.
constexpr std::string_view kEmbeddedMetadata = R"({
  "FixedFileInfo": {
    "FileVersion": {"major": 1, "minor": 0, "patch": 794, "build": 0},
    "ProductVersion": {"major": 1, "minor": 0, "patch": 794, "build": 0},
    "FileType": "01"
  },
  "StringFileInfo": {
    "FileDescription": "platform-provkit-plugin",
    "LegalCopyright": "Copyright (c) 2025 Quadrel. All rights reserved.",
    "OriginalFilename": "platform-provkit-plugin.exe",
    "ProductVersion": "1.0.794",
    "ProductName": "Quadrel"
  },
  "VarFileInfo": {"Translation": {"LangID": "0409"}}
})";

// This layout is used only in the error message and for its length: a valid stamp has exactly its
// 31 characters.
constexpr std::string_view kRFC1123ZLayout = "Mon, 02 Jan 2006 15:04:05 -0700";

}  // namespace

std::string SymanticVersion::String() const { return format::Sprintf("%v.%v.%v.%v", Major, Minor, Patch, Build); }

void SymanticVersion::Decode(json::ObjectReader& r) {
  r.Field("major", Major);
  r.Field("minor", Minor);
  r.Field("patch", Patch);
  r.Field("build", Build);
}

void FixedFileInfo::Decode(json::ObjectReader& r) {
  r.Field("FileVersion", FileVersion);
  r.Field("ProductVersion", ProductVersion);
  r.Field("FileType", FileType);
}

void StringFileInfo::Decode(json::ObjectReader& r) {
  r.Field("FileDescription", Description);
  r.Field("LegalCopyright", Copyright);
  r.Field("OriginalFilename", Filename);
  r.Field("ProductVersion", ProductVersion);
  r.Field("ProductName", ProductName);
}

void Metadata::Decode(json::ObjectReader& r) {
  r.Field("FixedFileInfo", FixedFileInfo);
  r.Field("StringFileInfo", StringFileInfo);
}

void Version::Encode(json::ObjectWriter& w) const {
  w.Field("name", Name);
  w.Field("file_version", FileVersion);
  w.Field("product_version", ProductVersion);
  // VersionOf never sets LastModifiedOn, so this field prints as "0001-01-01T00:00:00Z".
  w.Field("lastModifiedOn", json::Value(handler::UTCText(LastModifiedOn)));
  w.Field("build_sha", BuildSHA);
  w.Field("compiled_on", json::Value(handler::UTCText(CompiledOn)));
  w.Field("running_since", json::Value(LocalRFC3339(RunningSince)));
}

BuildInfo ThisBuild() { return {PROVKIT_BUILD_TIME, PROVKIT_BUILD_SHA}; }

base::Result<Metadata> BuildMetadata(const BuildInfo& build, TimePoint now, protocol::Writer& out) {
  Metadata metadata;
  if (auto compiled = ParseRFC1123Z(build.Time)) {
    metadata.CompiledOn = *compiled;
  } else {
    (void)out.Write(compiled.error().Message() + "\n");
    metadata.CompiledOn = now;
  }
  metadata.RunningSince = now;
  metadata.BuildSHA = build.SHA;
  // Metadata::Decode fills only the two file-info parts, so the stamp and start-time fields set
  // above survive the decoding.
  if (auto decoded = json::DecodeText(kEmbeddedMetadata, metadata, "Metadata"); !decoded) return decoded.error();
  return metadata;
}

base::Result<Metadata> GetMetadata(protocol::Writer& out) {
  static std::once_flag once;
  static std::optional<base::Result<Metadata>> metadata;
  // Only the first caller's writer can receive the build-time message. Later calls, with any
  // writer, return a copy of the same result, including an error.
  std::call_once(once, [&out] { metadata.emplace(BuildMetadata(ThisBuild(), std::chrono::system_clock::now(), out)); });
  return *metadata;
}

Version VersionOf(const Metadata& metadata) {
  Version version;
  version.Name = metadata.StringFileInfo.Filename;
  version.FileVersion = metadata.FixedFileInfo.FileVersion.String();
  version.ProductVersion = metadata.StringFileInfo.ProductVersion;
  version.BuildSHA = metadata.BuildSHA;
  version.CompiledOn = metadata.CompiledOn;
  version.RunningSince = metadata.RunningSince;
  return version;
}

base::Result<Version> CreateVersion(protocol::Writer& out) {
  auto metadata = GetMetadata(out);
  if (!metadata) return metadata.error();
  return VersionOf(*metadata);
}

base::Status WriteVersion(protocol::Writer& out) {
  auto version = CreateVersion(out);
  if (!version) return version.error();
  auto text = json::Marshal(*version);
  if (!text) return text.error();
  return out.Write(*text);
}

base::Result<TimePoint> ParseRFC1123Z(std::string_view text) {
  const std::string copy(text);
  struct tm parts {};
  // %z reads the numeric offset into tm_gmtoff. A zone name such as "UTC" fails here.
  const char* end = strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S %z", &parts);
  // Rejects trailing text and any length other than the layout's, such as a one-digit day.
  if (end == nullptr || *end != '\0' || copy.size() != kRFC1123ZLayout.size()) {
    return format::Errorf("parsing time %q as %q: cannot parse", text, kRFC1123ZLayout);
  }
  const long offset = parts.tm_gmtoff;
  // timegm reads the fields as if they were UTC, so the offset is then subtracted. For example,
  // "12:08:15 +0130" minus 5400 seconds is 10:38:15 UTC.
  return std::chrono::system_clock::from_time_t(timegm(&parts) - offset);
}

std::string LocalRFC3339(TimePoint time) {
  const time_t seconds = std::chrono::system_clock::to_time_t(time);
  struct tm local {};
  const long offset = localtime_r(&seconds, &local) != nullptr ? local.tm_gmtoff : 0;
  // Shifts the instant by the local offset so that the UTC text shows local wall time. An offset
  // of -12600 turns 12:00:00 into 08:30:00. If localtime_r fails, the offset stays 0 and the text
  // keeps its "Z".
  std::string text = handler::UTCText(time + std::chrono::seconds(offset));
  if (offset == 0) return text;
  text.pop_back();  // the "Z" of a UTC text
  const long minutes = std::labs(offset) / 60;
  // labs makes the minutes positive while the sign is written separately: -12600 seconds is 210
  // minutes, printed as "-03:30".
  return text + format::Sprintf("%s%02d:%02d", offset < 0 ? "-" : "+", minutes / 60, minutes % 60);
}

}  // namespace app
