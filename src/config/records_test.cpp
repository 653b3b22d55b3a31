/*
 * Exercises the process-wide configuration records in three ways: reading the plug-in file and the
 * move-site file into Records(), what happens to each shared pointer on success and on failure,
 * and writing the move-site file with UpdateMoveSiteToConfig. The fixture clears Records() before
 * and after each test, so no record carries over from one test to the next. It also sends the
 * process logger's DEBUG output into an in-memory buffer, so the tests can check the messages that
 * each read writes.
 */
#include "config/records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "logger/logger.h"
#include "logger/writer.h"
#include "support/temp_dir.h"

namespace config {
namespace {

using testing::HasSubstr;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Fresh process-wide records, and the process logger's records kept in memory.
class RecordsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Records() returns a function-local static, so without this reset a record read by an earlier
    // test would be reused here.
    Records() = {};
    logger::Config settings;
    settings.Destination = logger::Destination::STDOUT;
    settings.LogLevel = logger::LogLevel::DEBUG;
    ASSERT_TRUE(logger::Update(settings).ok());
    // The buffer receives every message from this point on, including the DEBUG lines written at
    // each read.
    logger::Get()->SetWriter(log_);
  }
  void TearDown() override { Records() = {}; }

  std::string Logged() const { return log_->Text(); }

  testsupport::TempDir dir_;
  std::shared_ptr<logger::BufferWriter> log_ = std::make_shared<logger::BufferWriter>();
};

TEST_F(RecordsTest, ReadConfigMakesTheSharedRecordAndKeepsItsIdentity) {
  const std::string path = dir_ / "provkit_agent_plugin_cfg.json";
  // The trailing text after the first JSON value is accepted, because only that first value is
  // parsed.
  WriteFile(path, R"({"Environment": "QA", "pluginPath": {"moveAgent": "/provkit/moveAgent"}} trailing text)");
  auto first = ReadConfigFromJSON(path);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(*first, Records().pluginConfig);
  EXPECT_EQ((*first)->Environment, "QA");
  EXPECT_EQ((*first)->PluginPath.MoveAgent, "/provkit/moveAgent");
  EXPECT_THAT(Logged(), HasSubstr("Looking for JSON config file at " + path));
  EXPECT_THAT(Logged(), HasSubstr("Read config from JSON file " + path));

  // The second read decodes into the same object, so the pointer from the first read now shows
  // PROD.
  WriteFile(path, R"({"Environment": "PROD"})");
  auto second = ReadConfigFromJSON(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->get(), first->get());
  EXPECT_EQ((*first)->Environment, "PROD");
}

TEST_F(RecordsTest, UnreadableConfigurationsLeaveNoRecord) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file at all
    std::string want;     // empty: any parser message
  };
  const std::string path = dir_ / "cfg.json";
  // Each case installs a fresh record before reading. This proves that a failed read resets the
  // record to null rather than just leaving it absent. An empty want accepts any parser message.
  const Case cases[] = {
      {"missing file", nullptr, "open " + path + ": no such file or directory"},
      {"not JSON", "{\"Environment\": ", ""},
      {"null document", "null", "json: cannot unmarshal null into Go value of type PluginConfig"},
      {"not an object", "[]", "json: cannot unmarshal array into Go value of type PluginConfig"},
      {"wrong type", R"({"maxLogFileSizeInMB": "10"})",
       "json: cannot unmarshal string into Go struct field PluginConfig.maxLogFileSizeInMB of type int64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.content) WriteFile(path, c.content);
    Records().pluginConfig = std::make_shared<PluginConfig>();
    auto read = ReadConfigFromJSON(path);
    ASSERT_FALSE(read);
    if (!c.want.empty()) {
      EXPECT_EQ(read.error().Message(), c.want);
    }
    EXPECT_EQ(Records().pluginConfig, nullptr);
    // The logged line carries exactly the same error text as the returned error.
    EXPECT_THAT(Logged(), HasSubstr("Unable-To-Parse-Data Failed to read config from JSON at " + path +
                                    ", error: " + read.error().Message()));
  }
}

TEST_F(RecordsTest, MoveSiteFileRoundTripsByteForByte) {
  const std::string path = dir_ / "opt/Quadrel/plugin/provkit/provkit_agent_plugin_move_site.json";
  MoveSiteConfig record;
  // A umask of 022 leaves the requested 0755 unchanged, so the permission check below does not
  // depend on the caller's mask.
  const mode_t oldMask = ::umask(022);
  ASSERT_TRUE(UpdateMoveSiteToConfig(&record, path, "4711", true));
  ::umask(oldMask);
  EXPECT_TRUE(record.IsMoveSiteInitiated);
  EXPECT_EQ(record.MoveToSite, "4711");
  // The file uses three-space indentation, keys in this order and a final newline.
  EXPECT_EQ(ReadFile(path),
            "{\n"
            "   \"IsMoveSiteInitiated\": true,\n"
            "   \"MoveToSite\": \"4711\"\n"
            "}\n");
  // Intermediate folders that did not exist are created as well, with mode 0755.
  EXPECT_EQ(std::filesystem::status(dir_ / "opt/Quadrel").permissions(), std::filesystem::perms(0755));

  auto read = ReadMoveSiteFromJSON(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, Records().moveSiteConfig);
  EXPECT_TRUE((*read)->IsMoveSiteInitiated);
  EXPECT_EQ((*read)->MoveToSite, "4711");

  // Passing the shared record updates it in place, so Records() sees the new values without a
  // reread.
  ASSERT_TRUE(UpdateMoveSiteToConfig(read->get(), path, "", false));
  EXPECT_EQ(ReadFile(path), "{\n   \"IsMoveSiteInitiated\": false,\n   \"MoveToSite\": \"\"\n}\n");
  EXPECT_FALSE(Records().moveSiteConfig->IsMoveSiteInitiated);
}

TEST_F(RecordsTest, PendingMoveWithoutSiteIsReadAsWritten) {
  const std::string path = dir_ / "move_site.json";
  // The key is in lower case, and a pending move with an empty site is kept as read rather than
  // rejected.
  WriteFile(path, R"({"ismovesiteinitiated": true, "MoveToSite": ""})");
  auto read = ReadMoveSiteFromJSON(path);
  ASSERT_TRUE(read);
  EXPECT_TRUE((*read)->IsMoveSiteInitiated);
  EXPECT_EQ((*read)->MoveToSite, "");
}

TEST_F(RecordsTest, UpdateWithoutRecordWritesNullWhichReadsAsNoRecord) {
  const std::string path = dir_ / "move_site.json";
  ASSERT_TRUE(UpdateMoveSiteToConfig(nullptr, path, "4711", true));
  // Without a record the file holds the JSON literal null. A later read rejects that document as
  // an error and leaves no record.
  EXPECT_EQ(ReadFile(path), "null\n");
  EXPECT_FALSE(ReadMoveSiteFromJSON(path));
  EXPECT_EQ(Records().moveSiteConfig, nullptr);
}

TEST_F(RecordsTest, UpdateFailureKeepsTheRecordInMemory) {
  const std::string blocker = dir_ / "plain";
  WriteFile(blocker, "");
  MoveSiteConfig record;
  // blocker is a plain file, so making a folder beneath it fails.
  auto status = UpdateMoveSiteToConfig(&record, blocker + "/provkit/move_site.json", "4711", true);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "mkdir " + blocker + ": not a directory");
  // The record is changed before the folder is made, so the new values stay in memory even though
  // no file was written.
  EXPECT_EQ(record.MoveToSite, "4711");
}

}  // namespace
}  // namespace config
