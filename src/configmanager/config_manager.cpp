/*
 * Builds the legacy agent's configuration file from partner details fetched with the registration
 * token. CreateLegacyConfigFile works in steps: it asks the token resource for the details, fills
 * a model::legacy::Config with them, adds the encoded proxy and the URLs from the shared
 * PluginConfig, renders the result for the edition and writes it into the given folder. Each
 * failing step returns its error wrapped in a fixed prefix. The file is only touched at the last
 * step.
 */
#include "configmanager/config_manager.h"

#include <string>
#include <utility>

#include "format/format.h"
#include "fs/atomic_file.h"
#include "logger/process_identity.h"
#include "model/legacy_config.h"
#include "utils/credentials.h"

namespace configmanager {
namespace {

// This is the mode requested for the file; the process umask still applies on creation.
constexpr mode_t kNewConfigFileMode = 0644;

class configManager final : public ConfigManager {
 public:
  configManager(std::shared_ptr<logger::Log> log, std::shared_ptr<const config::PluginConfig> config,
                std::shared_ptr<communication::Token> token)
      : log_(std::move(log)), config_(std::move(config)), token_(std::move(token)) {}

  base::Status CreateLegacyConfigFile(std::string_view transactionID, std::string_view edition,
                                      std::string_view token, const utils::ProxySetting* proxy,
                                      std::string_view dir) override {
    // config_ is dereferenced on every call, so values changed in the shared configuration after
    // the manager was built are used.
    auto details = token_->GetPartnerDetails(*config_, token, transactionID, proxy);
    if (!details) return format::Errorf("Error in getting partner details from token GET api : %v", details.error());

    model::legacy::Config legacy;
    legacy.UpdateControllerInfo(*details);
    // The file gets the encoded credentials; the caller's setting keeps the clear ones for later requests.
    const std::optional<utils::ProxySetting> encoded = utils::EncryptProxyFields(proxy);
    legacy.UpdateProxySettings(encoded ? &*encoded : nullptr);
    legacy.UpdateUrls(*config_);

    auto text = legacy.Parse(edition);
    if (!text) return format::Errorf("Error parsing legagcy config , err : %v", text.error());

    // The name is joined with a slash whether or not dir already ends in one, and the result then
    // passes through CleanPath.
    const std::string path = logger::util::CleanPath(std::string(dir) + "/" + std::string(kLegacyConfigFileName));
    // Written atomically with 0644, so an existing longer file is replaced whole.
    if (auto written = fsutil::WriteFileAtomic(path, *text, kNewConfigFileMode); !written) {
      return format::Errorf("Error creating %s , err : %v", path, written.error());
    }
    log_->Debug(transactionID, "Created %s for agent type %s", path, edition);
    return base::Ok();
  }

 private:
  std::shared_ptr<logger::Log> log_;
  std::shared_ptr<const config::PluginConfig> config_;
  std::shared_ptr<communication::Token> token_;
};

}  // namespace

std::shared_ptr<ConfigManager> GetManager(std::shared_ptr<logger::Log> log, std::shared_ptr<const config::PluginConfig> config,
                                          std::shared_ptr<communication::Token> token) {
  return std::make_shared<configManager>(std::move(log), std::move(config), std::move(token));
}

}  // namespace configmanager
