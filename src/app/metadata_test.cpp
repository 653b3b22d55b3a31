/*
 * Tests the metadata built from a fixed stamp and start time, the RFC 1123 parser and the local
 * RFC 3339 text. LocalZone pins TZ for one block, so the local-time results do not depend on the
 * machine's zone.
 */
#include "app/metadata.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "json/encode.h"

namespace app {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// This is 2025-12-10 08:30:01.250 UTC. The quarter second checks that fractional digits reach
// running_since.
const TimePoint kStart = sys_days(year(2025) / 12 / 10) + 8h + 30min + 1s + 250ms;

// Runs the test body in a fixed local zone and restores the machine's afterwards.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // tzset makes the C library reread TZ before the next localtime call.
    tzset();
  }
  ~LocalZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(Metadata, VersionRecordOfThisBuild) {
  // In POSIX TZ syntax "CET-1" is one hour east of UTC, so kStart shows as 09:30:01.25+01:00.
  LocalZone zone("CET-1");
  protocol::StringWriter out;
  auto metadata = BuildMetadata({"Tue, 09 Dec 2025 12:08:15 +0000", "abc123"}, kStart, out);
  ASSERT_TRUE(metadata.ok()) << metadata.error().Message();
  EXPECT_EQ(out.data(), "");
  EXPECT_EQ(metadata->StringFileInfo.Description, "platform-provkit-plugin");
  EXPECT_EQ(metadata->StringFileInfo.ProductName, "Quadrel");
  EXPECT_EQ(metadata->FixedFileInfo.FileType, "01");
  EXPECT_EQ(metadata->FixedFileInfo.ProductVersion.String(), "1.0.794.0");

  EXPECT_EQ(json::Marshal(VersionOf(*metadata)).value(),
            R"({"name":"platform-provkit-plugin.exe","file_version":"1.0.794.0","product_version":"1.0.794",)"
            R"("lastModifiedOn":"0001-01-01T00:00:00Z","build_sha":"abc123","compiled_on":"2025-12-09T12:08:15Z",)"
            R"("running_since":"2025-12-10T09:30:01.25+01:00"})");
}

TEST(Metadata, UnparsableBuildTimeIsReportedAndReplacedByTheStartTime) {
  protocol::StringWriter out;
  // The stamp lacks the weekday, so the parse fails and CompiledOn takes the start time.
  auto metadata = BuildMetadata({"09 Dec 2025 12:08:15", "unknown"}, kStart, out);
  ASSERT_TRUE(metadata.ok());
  EXPECT_EQ(out.data(),
            "parsing time \"09 Dec 2025 12:08:15\" as \"Mon, 02 Jan 2006 15:04:05 -0700\": cannot parse\n");
  EXPECT_EQ(metadata->CompiledOn, kStart);
  EXPECT_EQ(metadata->BuildSHA, "unknown");
}

TEST(Metadata, ParsesRFC1123WithNumericZone) {
  // "+0130" is 90 minutes ahead of UTC, so 12:08:15 local time is 10:38:15 UTC.
  EXPECT_EQ(ParseRFC1123Z("Tue, 09 Dec 2025 12:08:15 +0130").value(), sys_days(year(2025) / 12 / 9) + 10h + 38min + 15s);
  EXPECT_EQ(ParseRFC1123Z("Mon, 01 Jan 2024 00:00:00 -0700").value(), sys_days(year(2024) / 1 / 1) + 7h);
  for (const char* bad : {"", "Tue, 09 Dec 2025 12:08:15 UTC", "Tue, 09 Dec 2025 12:08:15 +0000 extra",
                          "2025-12-09T12:08:15Z"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseRFC1123Z(bad).ok());
  }
}

TEST(Metadata, LocalTimeCarriesTheZoneOffset) {
  const TimePoint t = sys_days(year(2025) / 6 / 1) + 12h + 123456789ns;
  {
    LocalZone zone("UTC0");
    EXPECT_EQ(LocalRFC3339(t), "2025-06-01T12:00:00.123456789Z");
  }
  {
    // "XYZ+3:30" is three and a half hours west of UTC, so noon UTC shows as 08:30 with the offset
    // "-03:30".
    LocalZone zone("XYZ+3:30");
    EXPECT_EQ(LocalRFC3339(t), "2025-06-01T08:30:00.123456789-03:30");
  }
}

}  // namespace
}  // namespace app
