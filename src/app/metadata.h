#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/decode.h"
#include "json/encode.h"
#include "protocol/stream.h"

namespace app {

using TimePoint = std::chrono::system_clock::time_point;

// A four-part version number.
struct SymanticVersion {
  int Major = 0;
  int Minor = 0;
  int Patch = 0;
  int Build = 0;

  // Returns the four numbers joined by ".".
  std::string String() const;
  void Decode(json::ObjectReader& r);
};

struct FixedFileInfo {
  SymanticVersion FileVersion;
  SymanticVersion ProductVersion;
  std::string FileType;

  void Decode(json::ObjectReader& r);
};

struct StringFileInfo {
  std::string Description;
  std::string Copyright;
  std::string Filename;
  std::string ProductVersion;
  std::string ProductName;

  void Decode(json::ObjectReader& r);
};

// The build metadata: the embedded version texts plus build time, revision and start time.
struct Metadata {
  app::FixedFileInfo FixedFileInfo;
  app::StringFileInfo StringFileInfo;
  TimePoint RunningSince;
  TimePoint CompiledOn;
  std::string BuildSHA;

  void Decode(json::ObjectReader& r);
};

// The record the "Version" command prints.
struct Version {
  std::string Name;
  std::string FileVersion;
  std::string ProductVersion;
  std::optional<TimePoint> LastModifiedOn;  // never set: printed as the zero time
  std::string BuildSHA;
  TimePoint CompiledOn;
  TimePoint RunningSince;

  void Encode(json::ObjectWriter& w) const;
};

// What a build stamps into the program.
struct BuildInfo {
  std::string_view Time;  // RFC 1123 with a numeric zone, e.g. "Tue, 09 Dec 2025 12:08:15 +0000"
  std::string_view SHA;
};

// Returns this program's build stamp.
BuildInfo ThisBuild();

// Builds the metadata from a build stamp: an unparsable build time is reported
// as a line on `out` and replaced by `now`, which is also the start time.
base::Result<Metadata> BuildMetadata(const BuildInfo& build, TimePoint now, protocol::Writer& out);

// Returns the process's metadata, built from this build's stamp on the first call.
base::Result<Metadata> GetMetadata(protocol::Writer& out);

// Returns the version record of the given metadata.
Version VersionOf(const Metadata& metadata);

// Returns the version record of the process's metadata.
base::Result<Version> CreateVersion(protocol::Writer& out);

// Writes the version record as compact JSON, without a line end.
base::Status WriteVersion(protocol::Writer& out);

// Parses an RFC 1123 time with a numeric zone offset.
base::Result<TimePoint> ParseRFC1123Z(std::string_view text);

// Returns an RFC 3339 time with up to nine fractional digits in the local
// zone, with its offset ("Z" where the local zone is UTC).
std::string LocalRFC3339(TimePoint time);

}  // namespace app
