#include "webclient/redact.h"

namespace webclient {
namespace {

constexpr std::string_view kTokenResource = "/tokens/";

// Replaces the password of "scheme://user:password@host" by "***".
std::string MaskPassword(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(url);
  const auto authorityBegin = schemeEnd + 3;
  const auto authorityEnd = url.find_first_of("/?#", authorityBegin);
  const std::string_view authority = url.substr(authorityBegin, authorityEnd - authorityBegin);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const auto colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string masked(url.substr(0, authorityBegin + colon + 1));
  masked += "***";
  masked += url.substr(authorityBegin + at);
  return masked;
}

}  // namespace

std::string RedactURL(std::string_view url) {
  std::string masked = MaskPassword(url);
  const auto pathEnd = masked.find_first_of("?#");
  const auto resource = masked.substr(0, pathEnd).find(kTokenResource);
  if (resource == std::string::npos) return masked;
  const auto tokenBegin = resource + kTokenResource.size();
  const auto tokenEnd = pathEnd == std::string::npos ? masked.size() : pathEnd;
  if (tokenBegin == tokenEnd) return masked;
  return masked.replace(tokenBegin, tokenEnd - tokenBegin, "*****");
}

}  // namespace webclient
