#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "communication/token.h"
#include "config/plugin_config.h"
#include "utils/proxy_setting.h"

// The legacy agent's configuration as the plug-in generates it.
namespace model::legacy {

// The values that fill the generated "LumarcMobile.ini"; a fresh record is all empty with port 0.
struct Config {
  std::string MemberID;
  std::string SiteID;
  std::string PrimaryWebPostURL;
  std::string SecondaryWebPostURL;
  std::string UpdateURL;
  std::string ProxyIP;
  std::int64_t ProxyPort = 0;
  std::string ProxyUserName;
  std::string ProxyPassword;
  std::string Protocol;

  // Takes the member id and site id from the partner details.
  void UpdateControllerInfo(const communication::PartnerDetails& details);
  // Takes the web-post and update URLs of the configuration's environment (INT, QA or PROD, any case);
  // any other environment leaves them unchanged.
  void UpdateUrls(const config::PluginConfig& config);
  // Takes all five proxy fields; no proxy (nullptr) changes nothing.
  void UpdateProxySettings(const utils::ProxySetting* proxy);
  // Renders the file text of the edition "WKSA" or "SRVA"; any other code gives an empty text. Fails
  // when a value holds a line break, which would add lines of its own to the file.
  base::Result<std::string> Parse(std::string_view edition) const;
};

}  // namespace model::legacy
