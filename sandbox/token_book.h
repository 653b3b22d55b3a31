#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/decode.h"

namespace sandbox {

// The registration tokens the sandbox knows, each with the partner details
// the token resource answers for it.
class TokenBook {
 public:
  // Adds "TOKEN=PARTNER:SITE": split at the last "=" (tokens may end in "=")
  // and the first ":"; ClientID and EndpointID are answered empty.
  base::Status AddSpec(std::string_view spec);
  // Adds every member of a JSON file holding {"TOKEN": {"PartnerID": ..., ...}, ...};
  // each details object is answered as it stands.
  base::Status AddFile(const std::string& path);

  // Returns the partner details JSON text for `token`, or none for an unknown token.
  std::optional<std::string> Lookup(const std::string& token) const;

 private:
  std::map<std::string, json::Value> details_;
};

}  // namespace sandbox
