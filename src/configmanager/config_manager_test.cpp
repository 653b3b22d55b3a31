/*
 * Tests the legacy configuration file creator against a FakeToken. The fake returns fixed partner
 * details or a chosen error, and it records the token, transaction id and proxy pointer it was
 * given. The fixture puts QA URLs into a shared PluginConfig and builds the manager with a
 * discarding logger. Each test therefore checks only the returned status and the file written into
 * a temporary folder.
 */
#include "configmanager/config_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "logger/logger.h"
#include "support/temp_dir.h"

namespace configmanager {
namespace {

using testsupport::ReadFile;

// Answers with fixed partner details, or fails, and remembers what it was asked.
class FakeToken : public communication::Token {
 public:
  base::Result<communication::PartnerDetails> GetPartnerDetails(const config::PluginConfig&, std::string_view token,
                                                                std::string_view transactionID,
                                                                const utils::ProxySetting* proxy) override {
    // The arguments are stored before deciding the outcome, so failing calls can be inspected too.
    askedToken = token;
    askedTransactionID = transactionID;
    askedProxy = proxy;
    if (failure) return base::Error(*failure);
    return communication::PartnerDetails{"M1", "C1", "S1", "E1"};
  }
  std::optional<std::string> failure;
  std::string askedToken, askedTransactionID;
  const utils::ProxySetting* askedProxy = nullptr;
};

class ConfigManagerTest : public ::testing::Test {
 protected:
  ConfigManagerTest() {
    config->Environment = "qa";
    config->SecondaryWebPostURLQA = "https://s.example";
    config->UpdateURLQA = "https://u.example";
  }
  std::string FilePath() const { return dir / "LumarcMobile.ini"; }

  testsupport::TempDir dir;
  std::shared_ptr<config::PluginConfig> config = std::make_shared<config::PluginConfig>();
  std::shared_ptr<FakeToken> token = std::make_shared<FakeToken>();
  std::shared_ptr<ConfigManager> manager = GetManager(logger::GetViaName("Discard-Logger"), config, token);
};

TEST_F(ConfigManagerTest, WritesTheFileFromPartnerDetailsAndEncodedProxy) {
  // The user name and password are the fields that must reach the file encoded while this object
  // keeps them clear.
  const utils::ProxySetting proxy{"10.0.0.1", 3128, "ab", "pw", "http"};
  ASSERT_TRUE(manager->CreateLegacyConfigFile("tx-1", "SRVA", "tok", &proxy, dir.path().string() + "/"));
  EXPECT_EQ(token->askedToken, "tok");
  EXPECT_EQ(token->askedTransactionID, "tx-1");
  // The token resource receives the caller's own proxy object, not the encoded copy.
  EXPECT_EQ(token->askedProxy, &proxy);
  EXPECT_EQ(proxy.UserName, "ab");  // the caller keeps the clear values
  EXPECT_EQ(proxy.Password, "pw");

  const std::string text = ReadFile(FilePath());
  // Each expected line is wrapped in newlines, so a match must be a whole line. The two credential
  // lines expect encoded forms, not the clear values.
  for (const char* line : {"\nMemberId=M1\n", "\nSiteId=S1\n", "\nControllerSSite=https://s.example\n",
                           "\nDownLoadSite=https://u.example\n", "\nAgentType=SRVA\n", "\nProxyIP=10.0.0.1\n",
                           "\nProxyPort=3128\n", "\nProxyUserName=97H98H\n", "\nProxyPassword=112H119H\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  struct stat st {};
  ASSERT_EQ(::stat(FilePath().c_str(), &st), 0);
  // umask(umask(0)) reads the current mask and puts it back. The file must have 0644 with that
  // mask removed.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~static_cast<unsigned>(umask(umask(0))));
}

TEST_F(ConfigManagerTest, ReplacesAnExistingFileWhole) {
  // An existing file far longer than the new content shows that no old bytes remain afterwards.
  testsupport::WriteFile(FilePath(), std::string(10000, 'x'));
  ASSERT_TRUE(manager->CreateLegacyConfigFile("tx", "WKSA", "tok", nullptr, dir.path().string()));
  const std::string text = ReadFile(FilePath());
  EXPECT_TRUE(text.starts_with("[CONTROLLER_INFO]\n"));
  // With no proxy, the proxy keys are written empty and the port as 0, and the file has no final
  // newline.
  EXPECT_TRUE(text.ends_with("\nProxyIP=\nProxyPort=0\nProxyUserName=\nProxyPassword="));
}

TEST_F(ConfigManagerTest, OtherEditionGivesAnEmptyFile) {
  // Edition matching is case-sensitive. Lower-case srva renders nothing, yet the call succeeds and
  // writes an empty file.
  ASSERT_TRUE(manager->CreateLegacyConfigFile("tx", "srva", "tok", nullptr, dir.path().string()));
  EXPECT_EQ(ReadFile(FilePath()), "");
}

TEST_F(ConfigManagerTest, Failures) {
  struct Case {
    std::string name;
    std::optional<std::string> tokenFailure;
    utils::ProxySetting proxy;
    std::string dir;
    std::string want;
  };
  // This folder is never created, and the writer does not create it either, so opening the file
  // fails.
  const std::string missingDir = dir / "missing";
  // A proxy IP containing a line break is refused at rendering, before any file is written.
  const std::vector<Case> cases = {
      {"partner details", "failed to get partner details: got HTTP response status 404", {}, dir.path().string(),
       "Error in getting partner details from token GET api : failed to get partner details: got HTTP response "
       "status 404"},
      {"rendering", std::nullopt, {"1.2.3.4\nDCRegId=1", 1, "", "", ""}, dir.path().string(),
       "Error parsing legagcy config , err : ProxyIP holds a line break"},
      {"writing", std::nullopt, {}, missingDir,
       "Error creating " + missingDir + "/LumarcMobile.ini , err : open " + missingDir +
           "/LumarcMobile.ini: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    token->failure = c.tokenFailure;
    auto status = manager->CreateLegacyConfigFile("tx", "SRVA", "tok", &c.proxy, c.dir);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Message(), c.want);
    // Whichever step failed, no case may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
  }
}

}  // namespace
}  // namespace configmanager
