/*
 * Tests the INI accessors on files written to a temporary folder. It covers reads of present and
 * absent sections and keys with their exact error texts, and the size limit. It also checks how an
 * update rewrites the whole file, that a failed update leaves the bytes unchanged, that symbolic
 * links are kept, and that the partner-details reader calls the replaceable GetINIValue.
 */
#include "utils/ini_accessors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace utils {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Written in the legacy style with spaces around "=", a whole-line comment, a blank line and an
// inline comment after MachineName; reads return "host-a" without that comment.
constexpr std::string_view kLegacyFile =
    "; written by the legacy agent\n"
    "[CONTROLLER_INFO]\n"
    "MemberId = M1\n"
    "SiteId = S1\n"
    "\n"
    "[MACHINE_INFO]\n"
    "MachineName = host-a ; the device list section\n"
    "RegisterID = ep-1\n"
    "DCRegId = 42\n"
    "AgentType = SRVA\n";

class IniAccessorsTest : public ::testing::Test {
 protected:
  // Each call writes a file in the fixture's temporary folder and returns its path.
  std::string Write(std::string_view content, const std::string& name = "LumarcMobile.ini") {
    const std::string path = dir / name;
    WriteFile(path, std::string(content));
    return path;
  }
  testsupport::TempDir dir;
};

TEST_F(IniAccessorsTest, ReadsKeys) {
  const std::string path = Write(kLegacyFile);
  auto ids = GetRegIDs(path);
  ASSERT_TRUE(ids) << ids.error().Message();
  EXPECT_EQ(ids->RegisterID, "ep-1");
  EXPECT_EQ(ids->DCRegID, "42");

  auto details = GetPartnerDetailsFromINI(path);
  ASSERT_TRUE(details) << details.error().Message();
  EXPECT_EQ(*details, (std::vector<std::string>{"M1", "S1", "SRVA"}));

  auto name = GetINIValue(path, "MACHINE_INFO", "MachineName");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "host-a");
}

TEST_F(IniAccessorsTest, ReadFailures) {
  struct Case {
    std::string name;
    std::string content;
    std::function<std::string(const std::string& path)> read;
    std::string want;
  };
  // Turns a reader's result into "ok" or the error message, so every case compares a single
  // string.
  const auto regIDs = [](const std::string& p) {
    auto r = GetRegIDs(p);
    return r ? std::string("ok") : r.error().Message();
  };
  const auto partner = [](const std::string& p) {
    auto r = GetPartnerDetailsFromINI(p);
    return r ? std::string("ok") : r.error().Message();
  };
  const std::vector<Case> cases = {
      {"missing key", "[MACHINE_INFO]\nRegisterID=ep\n", regIDs,
       R"(error when getting key of section "MACHINE_INFO": key "DCRegId" not exists)"},
      {"missing section", "[machine_info]\nRegisterID=ep\nDCRegId=1\n", regIDs,
       R"(section "MACHINE_INFO" does not exist)"},
      {"corrupt file", "[MACHINE_INFO\nDCRegId=1\n", regIDs, "line 1: unclosed section"},
      {"binary file", std::string("\0\x01\x02\xff\n", 5), regIDs, "line 1: key-value delimiter not found"},
      {"member id", "[MACHINE_INFO]\nAgentType=SRVA\n", partner,
       R"(failed to get member id section "CONTROLLER_INFO" does not exist)"},
      {"site id", "[CONTROLLER_INFO]\nMemberId=M\n", partner,
       R"(failed to get site id error when getting key of section "CONTROLLER_INFO": key "SiteId" not exists)"},
      {"agent type", "[CONTROLLER_INFO]\nMemberId=M\nSiteId=S\n", partner,
       R"(failed to get agent type section "MACHINE_INFO" does not exist)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(Write(c.content)), c.want);
  }
  const std::string missing = dir / "absent.ini";
  auto absent = GetRegIDs(missing);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Message(), "open " + missing + ": no such file or directory");
}

TEST_F(IniAccessorsTest, RefusesHugeFiles) {
  const std::string path = Write("[MACHINE_INFO]\nDCRegId=1\n");
  // Grows the file to one byte over the 16 MiB limit; the update below fails as well, since Update
  // loads the file before changing it.
  ASSERT_EQ(::truncate(path.c_str(), 16 * 1024 * 1024 + 1), 0);
  auto ids = GetRegIDs(path);
  ASSERT_FALSE(ids);
  EXPECT_EQ(ids.error().Message(), "read " + path + ": file too large");
  EXPECT_FALSE(UpdateDCRegID(path, "1"));
}

TEST_F(IniAccessorsTest, UpdateRewritesTheWholeFileCompactly) {
  const std::string path = Write(kLegacyFile);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(UpdateDCRegID(path, "12345"));
  // Every key is written back as "key=value" and the inline comment is dropped, while the
  // whole-line comment and the blank line stay.
  EXPECT_EQ(ReadFile(path),
            "; written by the legacy agent\n"
            "[CONTROLLER_INFO]\n"
            "MemberId=M1\n"
            "SiteId=S1\n"
            "\n"
            "[MACHINE_INFO]\n"
            "MachineName=host-a\n"
            "RegisterID=ep-1\n"
            "DCRegId=12345\n"
            "AgentType=SRVA\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The replacement keeps the mode the file had before the update.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniAccessorsTest, UpdateRegisterID) {
  const std::string path = Write(kLegacyFile);
  auto name = UpdateRegisterID(path, "ep;2");  // a comment character survives the round trip
  ASSERT_TRUE(name) << name.error().Message();
  EXPECT_EQ(*name, "host-a");
  auto ids = GetRegIDs(path);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->RegisterID, "ep;2");
  EXPECT_EQ(ids->DCRegID, "");

  const std::string bare = Write("[MACHINE_INFO]\nDCRegId=7\n", "bare.ini");
  auto empty = UpdateRegisterID(bare, "ep-3");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  // Only DCRegId existed, so RegisterID and MachineName are appended in the order UpdateRegisterID
  // sets them, and the missing MachineName gives an empty result.
  EXPECT_EQ(ReadFile(bare), "[MACHINE_INFO]\nDCRegId=\nRegisterID=ep-3\nMachineName=\n");
}

TEST_F(IniAccessorsTest, UpdateDeviceListAppendsMissingSection) {
  const std::string path = Write("[host-b]\nRegID=5\n", "DeviceList.ini");
  ASSERT_TRUE(UpdateDeviceListRegID(path, "host-a", ""));
  ASSERT_TRUE(UpdateDeviceListRegID(path, "host-b", "6"));
  // A missing section is appended after a blank line, an empty value is written as "RegID=", and
  // an existing section is changed in place.
  EXPECT_EQ(ReadFile(path), "[host-b]\nRegID=6\n\n[host-a]\nRegID=\n");
  ASSERT_TRUE(UpdateDeviceListRegID(path, "", "top"));
  // The empty section name puts the key at the top, before the first section.
  EXPECT_EQ(ReadFile(path), "RegID=top\n\n[host-b]\nRegID=6\n\n[host-a]\nRegID=\n");
}

TEST_F(IniAccessorsTest, FailedUpdatesLeaveTheFileUntouched) {
  struct Case {
    std::string name;
    std::string content;
    std::string endpointID;
    std::string want;
  };
  // The second case's line break would add a new "[MACHINE_INFO]" header and key. It is refused
  // when saving, so the file stays byte for byte as written.
  const std::vector<Case> cases = {
      {"corrupt file", "[MACHINE_INFO]\nDCRegId=1\ngarbage\n", "ep", "line 3: key-value delimiter not found"},
      {"line break in the new value", std::string(kLegacyFile), "ep\n[MACHINE_INFO]\nDCRegId=9",
       R"(key "RegisterID" of section "MACHINE_INFO" holds a line break)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.content);
    auto result = UpdateRegisterID(path, c.endpointID);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message(), c.want);
    EXPECT_EQ(ReadFile(path), c.content);
  }
  auto missing = UpdateDCRegID(dir / "absent.ini", "1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + (dir / "absent.ini") + ": no such file or directory");
}

TEST_F(IniAccessorsTest, UpdatesWriteThroughSymbolicLinks) {
  const std::string target = Write(kLegacyFile, "real.ini");
  const std::string link = dir / "LumarcMobile.ini";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // The link must still be a link afterwards, with the new value in its target, so the replacement
  // is made on the file the link points to.
  ASSERT_TRUE(UpdateDCRegID(link, "9"));
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(ReadFile(target).find("\nDCRegId=9\n"), std::string::npos);
}

TEST_F(IniAccessorsTest, PartnerDetailsGoThroughTheReplaceableReader) {
  const auto saved = GetINIValue;
  std::vector<std::string> asked;
  // The fake records each section and key asked for and returns the key's name as its value.
  GetINIValue = [&](std::string_view, std::string_view section, std::string_view key) -> base::Result<std::string> {
    asked.push_back(std::string(section) + "/" + std::string(key));
    return std::string(key);
  };
  auto details = GetPartnerDetailsFromINI("unused");
  // The real reader is restored before any ASSERT, since a failing ASSERT returns early and would
  // leave the fake in place for later tests.
  GetINIValue = saved;
  ASSERT_TRUE(details);
  EXPECT_EQ(*details, (std::vector<std::string>{"MemberId", "SiteId", "AgentType"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"CONTROLLER_INFO/MemberId", "CONTROLLER_INFO/SiteId", "MACHINE_INFO/AgentType"}));
}

}  // namespace
}  // namespace utils
