/*
 * Resolves a registration token into partner details by asking the agent service of the configured
 * environment. baseURL picks the base address, GetPartnerDetails appends the token as one escaped
 * path segment, sends a GET through the shared request component and decodes a 200 answer into
 * PartnerDetails; every other outcome becomes an error worded here. GetToken wires the
 * implementation over a component from New.
 */
#include "communication/token.h"

#include <cctype>

#include "communication/communication.h"
#include "format/format.h"
#include "webclient/url.h"

namespace communication {
namespace {

// The cast to unsigned char comes first because std::toupper is undefined for negative values
// other than EOF.
std::string ToUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The agent service of the environment the request came from; production unless QA or INT.
const std::string& baseURL(const config::PluginConfig& config) {
  // Matching ignores case: "qa" picks QaURL, while "staging" or an empty value falls to ProdURL.
  const std::string environment = ToUpper(config.Environment);
  if (environment == "QA") return config.QaURL;
  if (environment == "INT") return config.IntURL;
  return config.ProdURL;
}

class tokenImpl final : public Token {
 public:
  explicit tokenImpl(std::shared_ptr<Communication> communication) : communication_(std::move(communication)) {}

  base::Result<PartnerDetails> GetPartnerDetails(const config::PluginConfig& config, std::string_view token,
                                                 std::string_view transactionID,
                                                 const utils::ProxySetting* proxy) override {
    // One escaped segment: whatever the token holds, it cannot reach another resource.
    const std::string url = format::Sprintf("%s/tokens/%s", baseURL(config), webclient::EscapePathSegment(token));
    auto response = communication_->CreateAndExecuteRequest("GET", url, transactionID, "", {}, proxy);
    // A transport failure is wrapped with its masked text kept; an answer that arrived with any
    // status but 200 is an error too, e.g. "got HTTP response status 404".
    if (!response) return format::Errorf("failed to get partner details: %v", response.error());
    if (response->Status != 200) {
      return format::Errorf("failed to get partner details: got HTTP response status %d", response->Status);
    }
    PartnerDetails details;
    // Fields absent from the answer stay empty; text that is not JSON fails here.
    if (auto decoded = json::DecodeText(response->Body, details, "PartnerDetails"); !decoded) {
      return format::Errorf("failed to unmarshal partner details: %v", decoded.error());
    }
    return details;
  }

 private:
  std::shared_ptr<Communication> communication_;
};

}  // namespace

std::shared_ptr<Token> GetToken(std::shared_ptr<const config::PluginConfig> config, std::shared_ptr<logger::Log> log) {
  return std::make_shared<tokenImpl>(New(std::move(config), std::move(log)));
}

}  // namespace communication
