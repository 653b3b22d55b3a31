#pragma once

#include <string>

namespace logger {

// Identifiers a context may carry into the JSON layout's Resource.
struct Context {
  std::string PartnerID{};
  std::string UserID{};
  std::string CompanyID{};
  std::string SiteID{};
  std::string EndpointID{};
  std::string AgentID{};
  std::string ClientID{};
  std::string TransactionID{};
  std::string RequestID{};
};

}  // namespace logger
