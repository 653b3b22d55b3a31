/*
 * Holds registration tokens mapped to partner-detail JSON objects, filled from command-line specs
 * or a JSON file. Lookups are answered with the stored object's JSON text. A later addition under
 * the same token replaces the earlier one.
 */
#include "token_book.h"

#include <fstream>
#include <iterator>

#include "format/format.h"

namespace sandbox {

base::Status TokenBook::AddSpec(std::string_view spec) {
  // For "tok/en=x=P1:S1", the last '=' is at index 8 and the ':' after it at 11. That gives token
  // "tok/en=x", partner "P1" and site "S1".
  const auto eq = spec.rfind('=');
  const auto colon = eq == std::string_view::npos ? eq : spec.find(':', eq + 1);
  // eq == 0 would mean an empty token, and "abc=P1" has no ':' after its '='. An empty partner or
  // site is still accepted.
  if (eq == 0 || colon == std::string_view::npos) return base::Error("--token: want TOKEN=PARTNER:SITE");
  json::Value details;
  details["PartnerID"] = std::string(spec.substr(eq + 1, colon - eq - 1));
  details["ClientID"] = "";
  details["SiteID"] = std::string(spec.substr(colon + 1));
  details["EndpointID"] = "";
  details_[std::string(spec.substr(0, eq))] = std::move(details);
  return base::Ok();
}

base::Status TokenBook::AddFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return format::Errorf("cannot read token file %s", path);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto value = json::ParseFirst(text);
  if (!value) return format::Errorf("token file %s: %v", path, value.error());
  if (!value->is_object()) return format::Errorf("token file %s: want an object of tokens", path);
  for (const auto& [token, details] : value->items()) {
    // Only the details must be objects; their members are not checked.
    if (!details.is_object()) return format::Errorf("token file %s: details of a token must be an object", path);
    details_[token] = details;
  }
  return base::Ok();
}

std::optional<std::string> TokenBook::Lookup(const std::string& token) const {
  const auto it = details_.find(token);
  if (it == details_.end()) return std::nullopt;
  return it->second.dump();
}

}  // namespace sandbox
