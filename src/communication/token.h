#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/plugin_config.h"
#include "json/decode.h"
#include "logger/log.h"
#include "utils/proxy_setting.h"

namespace communication {

// The identifiers behind a registration token, as the agent service answers them.
struct PartnerDetails {
  std::string PartnerID;
  std::string ClientID;
  std::string SiteID;
  std::string EndpointID;

  void Decode(json::ObjectReader& r) {
    r.Field("PartnerID", PartnerID);
    r.Field("ClientID", ClientID);
    r.Field("SiteID", SiteID);
    r.Field("EndpointID", EndpointID);
  }
};

// The agent service's token resource.
class Token {
 public:
  virtual ~Token() = default;
  // Fetches the partner details behind a registration token in clear text
  // from "<base URL of the configured environment>/tokens/<token>"; the token
  // travels as one percent-encoded path segment and is masked in every error text.
  virtual base::Result<PartnerDetails> GetPartnerDetails(const config::PluginConfig& config, std::string_view token,
                                                         std::string_view transactionID,
                                                         const utils::ProxySetting* proxy) = 0;
};

// Builds the token resource over a request component bound to `config` and
// the system's client factory, logging to `log`.
std::shared_ptr<Token> GetToken(std::shared_ptr<const config::PluginConfig> config, std::shared_ptr<logger::Log> log);

}  // namespace communication
