/*
 * Checks how json::DecodeText fills a PluginConfig from JSON text and how the record prints. Each
 * test decodes into a default-constructed PluginConfig, so any field the text does not name keeps
 * its constructed value. Together the tests show four things: keys match without regard to case,
 * unknown keys are skipped, a value of the wrong type fails with a fixed message, and the %+v form
 * hides credentials. MoveSiteFilePath is checked both with MoveSiteDir set and with it left empty.
 */
#include "config/plugin_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/move_site_config.h"

namespace config {
namespace {

using testing::HasSubstr;
using testing::Not;

// Keys are spelled in mixed case (pluginPath, UNINSTALLLUMARC, uninstalllumarc, QaURL) so that
// case-insensitive matching is exercised. NotAKey has no matching field and must be skipped
// without error. ValidateSSLCertificate is absent, so the first test sees its default.
constexpr const char* kSample = R"({
  "pluginPath": {
    "installLumarc": "/provkit/installLumarc",
    "UNINSTALLLUMARC": "/provkit/uninstallLumarc",
    "regenerateregid": "/provkit/regenerateregid",
    "forceregenerateregid": "/provkit/forceregenerateregid",
    "moveAgent": "/provkit/moveAgent"
  },
  "logLevel": "debug",
  "maxLogFileSizeInMB": 10,
  "oldLogFileToKeep": 3,
  "uninstalllumarc": true,
  "QaURL": "https://qa.example",
  "LumarcInstallationDirLinux": "/opt/Lumarc",
  "LegacyServices": ["LumarcSRVACTL", "LumarcScheduler"],
  "QRXHelpDeskRetryCount": 4,
  "WebClientConfig": {"TimeoutMinute": 2, "ProxySetting": {"IP": "10.0.0.1", "Password": "proxy-secret"}},
  "RegistrationTokenKey": "0123456789abcdef0123456789abcdef",
  "MoveSiteDir": "/var/lib/provkit",
  "NotAKey": {"anything": [1, 2]}
})";

TEST(PluginConfig, DecodesKeysWithoutRegardToCase) {
  PluginConfig cfg;
  ASSERT_TRUE(json::DecodeText(kSample, cfg, "PluginConfig"));
  EXPECT_EQ(cfg.PluginPath.InstallLumarc, "/provkit/installLumarc");
  // The text gives this key as UNINSTALLLUMARC, yet it still fills UnInstallLumarc.
  EXPECT_EQ(cfg.PluginPath.UnInstallLumarc, "/provkit/uninstallLumarc");
  EXPECT_EQ(cfg.PluginPath.RegenerateRegID, "/provkit/regenerateregid");
  EXPECT_EQ(cfg.PluginPath.ForceRegenerateRegID, "/provkit/forceregenerateregid");
  EXPECT_EQ(cfg.PluginPath.MoveAgent, "/provkit/moveAgent");
  EXPECT_EQ(cfg.LogLevel, logger::LogLevel::DEBUG);
  EXPECT_EQ(cfg.MaxLogFileSizeInMB, 10);
  EXPECT_EQ(cfg.OldLogFileToKeep, 3);
  // The key uninstalllumarc, written all in lower case, fills the top-level UninstallLumarc.
  EXPECT_TRUE(cfg.UninstallLumarc);
  EXPECT_EQ(cfg.QaURL, "https://qa.example");
  EXPECT_EQ(cfg.LumarcInstallationDirLinux, "/opt/Lumarc");
  EXPECT_EQ(cfg.LegacyServices, (std::vector<std::string>{"LumarcSRVACTL", "LumarcScheduler"}));
  EXPECT_EQ(cfg.QRXHelpDeskRetryCount, 4);
  ASSERT_TRUE(cfg.WebClientConfig.has_value());
  EXPECT_EQ(cfg.WebClientConfig->TimeoutMinute, 2);
  EXPECT_EQ(cfg.WebClientConfig->ProxySetting.IP, "10.0.0.1");
  // The sample never names this key, so true here is the default and not a decoded value.
  EXPECT_TRUE(cfg.ValidateSSLCertificate);
  EXPECT_EQ(cfg.RegistrationTokenKey, "0123456789abcdef0123456789abcdef");
  // MoveSiteDir from the text is joined with the fixed file name
  // provkit_agent_plugin_move_site.json.
  EXPECT_EQ(MoveSiteFilePath(cfg), "/var/lib/provkit/provkit_agent_plugin_move_site.json");
}

TEST(PluginConfig, MissingKeysKeepZeroValuesAndDefaults) {
  PluginConfig cfg;
  // Environment is the only key, so every field checked below must keep its constructed value.
  ASSERT_TRUE(json::DecodeText(R"({"Environment": "QA"})", cfg, "PluginConfig"));
  EXPECT_EQ(cfg.PluginPath.InstallLumarc, "");
  EXPECT_EQ(cfg.PluginPath.MoveAgent, "");
  // A LogLevel that no key set reports IsSet() as false rather than holding any level.
  EXPECT_FALSE(cfg.LogLevel.IsSet());
  EXPECT_EQ(cfg.MaxLogFileSizeInMB, 0);
  EXPECT_FALSE(cfg.UninstallLumarc);
  EXPECT_TRUE(cfg.LegacyServices.empty());
  EXPECT_FALSE(cfg.WebClientConfig.has_value());
  EXPECT_TRUE(cfg.ValidateSSLCertificate);
  // With MoveSiteDir empty, the path falls back to a fixed default folder.
  EXPECT_EQ(MoveSiteFilePath(cfg), "/opt/Quadrel/plugin/provkit/provkit_agent_plugin_move_site.json");
}

TEST(PluginConfig, OnlyAnExplicitFalseTurnsCertificateChecksOff) {
  struct Case {
    const char* text;
    bool want;
  };
  // Absent, null and true all keep the default of true. Only an explicit false turns checks off,
  // and here it is given with a lower-case key.
  const Case cases[] = {{"{}", true},
                        {R"({"ValidateSSLCertificate": null})", true},
                        {R"({"ValidateSSLCertificate": true})", true},
                        {R"({"validatesslcertificate": false})", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PluginConfig cfg;
    ASSERT_TRUE(json::DecodeText(c.text, cfg, "PluginConfig"));
    EXPECT_EQ(cfg.ValidateSSLCertificate, c.want);
  }
}

TEST(PluginConfig, AnyLogLevelValueReads) {
  struct Case {
    const char* text;
    logger::LogLevel want;
  };
  // Known level names match regardless of case. An unknown name, a number or an object still
  // decode without error and give INFO.
  const Case cases[] = {{R"({"logLevel": "Trace"})", logger::LogLevel::TRACE},
                        {R"({"LOGLEVEL": "off"})", logger::LogLevel::OFF},
                        {R"({"logLevel": "verbose"})", logger::LogLevel::INFO},
                        {R"({"logLevel": 50})", logger::LogLevel::INFO},
                        {R"({"logLevel": {"level": "DEBUG"}})", logger::LogLevel::INFO}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PluginConfig cfg;
    ASSERT_TRUE(json::DecodeText(c.text, cfg, "PluginConfig"));
    EXPECT_EQ(cfg.LogLevel, c.want);
  }
}

TEST(PluginConfig, ValuesOfTheWrongTypeAreErrors) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Each message names the record, the key path as written in the text and the expected type. A
  // quoted number or boolean is not converted.
  const Case cases[] = {
      {R"({"maxLogFileSizeInMB": "10"})",
       "json: cannot unmarshal string into Go struct field PluginConfig.maxLogFileSizeInMB of type int64"},
      {R"({"UninstallLumarc": "true"})",
       "json: cannot unmarshal string into Go struct field PluginConfig.UninstallLumarc of type bool"},
      {R"({"pluginPath": {"moveAgent": 1}})",
       "json: cannot unmarshal number 1 into Go struct field PluginConfig.pluginPath.moveAgent of type string"},
      {R"({"LegacyServices": "one"})",
       "json: cannot unmarshal string into Go struct field PluginConfig.LegacyServices of type []string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PluginConfig cfg;
    auto status = json::DecodeText(c.text, cfg, "PluginConfig");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Message(), c.want);
  }
}

TEST(PluginConfig, DescribeMasksCredentials) {
  PluginConfig cfg;
  ASSERT_TRUE(json::DecodeText(kSample, cfg, "PluginConfig"));
  // %+v prints field names with their values in declaration order, and the substrings below rely
  // on that order.
  const std::string text = format::Sprintf("%+v", cfg);
  EXPECT_THAT(text, HasSubstr("{PluginPath:{InstallLumarc:/provkit/installLumarc "));
  EXPECT_THAT(text, HasSubstr(" LogLevel:DEBUG MaxLogFileSizeInMB:10 "));
  EXPECT_THAT(text, HasSubstr(" RegistrationTokenKey:***** MoveSiteDir:/var/lib/provkit}"));
  // Neither the registration token key nor the proxy password may appear in clear anywhere in the
  // printed text.
  EXPECT_THAT(text, Not(HasSubstr("0123456789abcdef")));
  EXPECT_THAT(text, Not(HasSubstr("proxy-secret")));
  // An empty key prints as nothing rather than as the mask.
  EXPECT_THAT(format::Sprintf("%+v", PluginConfig{}), HasSubstr(" RegistrationTokenKey: MoveSiteDir:"));
}

}  // namespace
}  // namespace config
