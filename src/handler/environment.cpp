/*
 * Picks the environment from the agent service URL and stores that URL in the matching field of
 * the shared configuration.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "handler/handler.h"

namespace handler {

void handler::setupEnvironment(std::string_view agentServiceURL) const {
  std::string lower(agentServiceURL);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Checked in this order, so a URL containing both integration and qa counts as INT. Anything
  // else is PROD.
  if (lower.find("integration") != std::string::npos) {
    cfg->Environment = "INT";
    cfg->IntURL = agentServiceURL;
  } else if (lower.find("qa") != std::string::npos) {
    cfg->Environment = "QA";
    cfg->QaURL = agentServiceURL;
  } else {
    cfg->Environment = "PROD";
    cfg->ProdURL = agentServiceURL;
  }
}

}  // namespace handler
