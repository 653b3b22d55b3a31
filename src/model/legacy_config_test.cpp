/*
 * Tests that Config renders the exact WKSA and SRVA texts and picks URLs by environment without
 * regard to case. It also checks that fresh or unmatched records stay empty, that other edition
 * codes give an empty text, and that values are written verbatim while line breaks are refused.
 */
#include "model/legacy_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace model::legacy {
namespace {

// The WKSA file for member M1, site S1, secondary URL https://s.example, update URL https://u.example
// and proxy 10.0.0.1:8080 with user u and password p.
constexpr std::string_view kWKSAFile = R"([CONTROLLER_INFO]
VersionNumber=20060815
MemberId=M1
SiteId=S1

[DCConnURL]
ControllerPSite=
ControllerPSiteUser=
ControllerPSitePwd=
ControllerSSite=https://s.example
ControllerSSiteUser=
ControllerSSitePwd=
JobPSite=
JobPSiteUser=
JobPSitePwd=
JobSSite=https://s.example
JobSSiteUser=
JobSSitePwd=
DataPSite=
DataPSiteUser=
DataPSitePwd=
DataSSite=https://s.example
DataSSiteUser=
DataSSitePwd=
Exe2Fire=2
Exe1=TOLVEKJobDownload.exe
Exe1TO=60
Exe1PM=
Exe2=TOLVEKDefaultjobExe.exe
Exe2To=60
Exe2PM=

[TOLVEKFolders]
INIFolder=INI
ExecutableFolder=Executables
OutputFolder=Status
UploadFolder=PMStatus
DownloadFolder=Download

[MACHINE_INFO]
MachineName=
RegisterID=
MachineStatus=
SelectRoute=
DCRegId=
IamLive=2
AgentType=WKSA
TokenEnable=NO

[Uninstall]
ExeName=/opt/Lumarc/LumarcUninstall.sh
Parameter=/S

[TolvekUpdates]
DownLoadSite=https://u.example

[ProxySettings]
ProxyIP=10.0.0.1
ProxyPort=8080
ProxyUserName=u
ProxyPassword=p)";

config::PluginConfig QAConfig() {
  config::PluginConfig c;
  // Lower case checks that the environment is matched without regard to case.
  c.Environment = "qa";
  c.PrimaryWebPostURLQA = "https://p.example";
  c.SecondaryWebPostURLQA = "https://s.example";
  c.UpdateURLQA = "https://u.example";
  // A PROD value that must not leak into a QA record.
  c.SecondaryWebPostURLPROD = "https://prod.example";
  return c;
}

Config FilledConfig() {
  Config c;
  // Only the member id "M1" and the site id "S1" reach the rendered text, as kWKSAFile shows.
  c.UpdateControllerInfo({"M1", "C1", "S1", "E1"});
  c.UpdateUrls(QAConfig());
  const utils::ProxySetting proxy{"10.0.0.1", 8080, "u", "p", "http"};
  c.UpdateProxySettings(&proxy);
  return c;
}

TEST(LegacyConfigTest, RendersBothEditions) {
  const Config c = FilledConfig();
  EXPECT_EQ(c.PrimaryWebPostURL, "https://p.example");
  EXPECT_EQ(c.Protocol, "http");

  auto wksa = c.Parse("WKSA");
  ASSERT_TRUE(wksa);
  EXPECT_EQ(*wksa, kWKSAFile);

  std::string srvaFile(kWKSAFile);
  // 14 is the length of "AgentType=WKSA", so only that value changes.
  srvaFile.replace(srvaFile.find("AgentType=WKSA"), 14, "AgentType=SRVA");
  auto srva = c.Parse("SRVA");
  ASSERT_TRUE(srva);
  // The SRVA output is the WKSA text with a line end added after the last line.
  EXPECT_EQ(*srva, srvaFile + "\n");
}

TEST(LegacyConfigTest, FreshRecordAndUnknownEnvironment) {
  Config c;
  config::PluginConfig other = QAConfig();
  // An environment outside INT, QA and PROD must leave every URL empty.
  other.Environment = "STAGE";
  c.UpdateUrls(other);
  c.UpdateProxySettings(nullptr);
  auto text = c.Parse("WKSA");
  ASSERT_TRUE(text);
  // Each line is wrapped in line ends so that a match cannot be the prefix of a longer value; a
  // fresh port 0 renders as "0".
  for (const char* line : {"\nControllerSSite=\n", "\nJobSSite=\n", "\nDataSSite=\n", "\nDownLoadSite=\n",
                           "\nProxyIP=\n", "\nProxyPort=0\n", "\nProxyUserName=\n"}) {
    EXPECT_NE(text->find(line), std::string::npos) << line;
  }
  // The WKSA text has no line end after the empty password.
  EXPECT_TRUE(text->ends_with("\nProxyPassword="));
}

TEST(LegacyConfigTest, EnvironmentSelection) {
  struct Case {
    std::string environment;
    std::string wantSecondary;
  };
  config::PluginConfig config;
  config.SecondaryWebPostURLINT = "int";
  config.SecondaryWebPostURLQA = "qa";
  config.SecondaryWebPostURLPROD = "prod";
  // Mixed case still matches, while an empty name or a longer one such as "PRODUCTION" matches
  // nothing.
  const std::vector<Case> cases = {{"INT", "int"}, {"Qa", "qa"}, {"prod", "prod"}, {"", ""}, {"PRODUCTION", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    config.Environment = c.environment;
    Config record;
    record.UpdateUrls(config);
    EXPECT_EQ(record.SecondaryWebPostURL, c.wantSecondary);
  }
}

TEST(LegacyConfigTest, OtherEditionCodesGiveAnEmptyText) {
  // Edition codes are compared exactly, so changed case, the empty code and extra letters all fall
  // outside.
  for (const char* edition : {"wksa", "Srva", "", "WKSAX"}) {
    SCOPED_TRACE(edition);
    auto text = FilledConfig().Parse(edition);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "");
  }
}

TEST(LegacyConfigTest, ValuesAreWrittenVerbatimButNeverAddLines) {
  Config c;
  // A placeholder-shaped value is written as is, because Parse does not rescan appended values.
  c.MemberID = "{{SiteID}} ; x ";
  auto text = c.Parse("SRVA");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\nMemberId={{SiteID}} ; x \n"), std::string::npos);

  // A line break here would otherwise start new lines and sections inside the file.
  c.ProxyIP = "1.2.3.4\n[MACHINE_INFO]\nDCRegId=1";
  auto injected = c.Parse("SRVA");
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().Message(), "ProxyIP holds a line break");
}

}  // namespace
}  // namespace model::legacy
