/*
 * Chooses how a request reaches its server: an explicit configured proxy, the environment's proxy,
 * or a direct connection. SelectProxy checks the explicit proxy and otherwise defers to
 * EnvironmentProxy, which reads the scheme's proxy variable and asks UsesProxy whether NO_PROXY or
 * a loopback target exempts the request. NO_PROXY is parsed into address blocks, single addresses
 * and domains, each with an optional port. Addresses are compared as 16 bytes, IPv4 in its
 * IPv4-mapped form, so one matcher serves both families.
 */
#include "webclient/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/format.h"

namespace webclient {
namespace {

std::string ToLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view Trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n\v\f");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n\v\f") - begin + 1);
}

// An IP address as 16 bytes; IPv4 addresses in their IPv4-mapped IPv6 form.
using IpBytes = std::array<unsigned char, 16>;

std::optional<IpBytes> ParseIP(std::string_view text) {
  // inet_pton needs a NUL-terminated string, which a string_view does not promise.
  const std::string copy(text);
  IpBytes ip{};
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    ip[10] = ip[11] = 0xff;
    std::memcpy(ip.data() + 12, &v4, 4);
    return ip;
  }
  if (inet_pton(AF_INET6, copy.c_str(), ip.data()) == 1) return ip;
  return std::nullopt;
}

bool IsIPv4(const IpBytes& ip) {
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(ip.data(), kMapped, 12) == 0;
}

bool IsLoopback(const IpBytes& ip) {
  if (IsIPv4(ip)) return ip[12] == 127;
  static constexpr IpBytes kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip == kLoopback6;
}

// One NO_PROXY entry: an address block, an address (with optional port) or a
// domain (with optional port).
struct NoProxyEntry {
  enum class Kind { Block, Address, Domain };
  Kind kind = Kind::Domain;
  IpBytes ip{};
  int prefixBits = 0;  // of the 128-bit form
  std::string domain;  // with a leading dot
  bool matchesDomainItself = false;
  std::string port;

  // host is lower-cased, hostIp is its parsed address if it has one, and hostPort is the target's
  // port as decimal text; a block never looks at the port.
  bool Matches(std::string_view host, const std::optional<IpBytes>& hostIp, std::string_view hostPort) const {
    switch (kind) {
      case Kind::Block:
        return hostIp && InBlock(*hostIp);
      case Kind::Address:
        return hostIp && *hostIp == ip && (port.empty() || port == hostPort);
      case Kind::Domain: {
        // With domain ".a.com", "b.a.com" ends with it but "ba.com" does not; "a.com" itself
        // matches only when the entry had no leading dot.
        const bool hit = host.ends_with(domain) || (matchesDomainItself && host == domain.substr(1));
        return hit && (port.empty() || port == hostPort);
      }
    }
    return false;
  }

  bool InBlock(const IpBytes& candidate) const {
    int bits = prefixBits;
    for (std::size_t i = 0; i < candidate.size() && bits > 0; ++i, bits -= 8) {
      // A partial byte keeps its top bits, so 4 remaining bits give mask 0xf0; bytes past the
      // prefix are not compared, and prefixBits 0 matches every address.
      const unsigned mask = bits >= 8 ? 0xff : (0xff << (8 - bits)) & 0xff;
      if ((candidate[i] & mask) != (ip[i] & mask)) return false;
    }
    return true;
  }
};

std::optional<NoProxyEntry> ParseBlock(std::string_view entry) {
  const auto slash = entry.find('/');
  const auto ip = ParseIP(entry.substr(0, slash));
  const std::string bitsText(entry.substr(slash + 1));
  if (!ip || bitsText.empty() || bitsText.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int bits = std::atoi(bitsText.c_str());
  const bool v4 = IsIPv4(*ip) && entry.find(':') == std::string_view::npos;
  if (bits > (v4 ? 32 : 128)) return std::nullopt;
  NoProxyEntry block;
  block.kind = NoProxyEntry::Kind::Block;
  block.ip = *ip;
  block.prefixBits = v4 ? bits + 96 : bits;
  return block;
}

// Splits "host:port" where the part after the last colon is a port; an IPv6
// address in brackets loses its brackets.
std::pair<std::string_view, std::string_view> SplitHostPort(std::string_view entry) {
  if (entry.starts_with("[")) {
    const auto close = entry.find(']');
    if (close != std::string_view::npos) {
      const std::string_view rest = entry.substr(close + 1);
      return {entry.substr(1, close - 1), rest.starts_with(":") ? rest.substr(1) : std::string_view()};
    }
  }
  const auto colon = entry.rfind(':');
  // Only a single colon is read as a port separator, so a bare IPv6 address stays whole:
  // "a.com:8080" splits, "::1" does not.
  if (colon != std::string_view::npos && entry.find(':') == colon) return {entry.substr(0, colon), entry.substr(colon + 1)};
  return {entry, {}};
}

struct NoProxy {
  bool all = false;
  std::vector<NoProxyEntry> entries;
};

NoProxy ParseNoProxy(std::string_view list) {
  NoProxy noProxy;
  while (!list.empty()) {
    const auto comma = list.find(',');
    // Entries are trimmed and lower-cased, so " A.com " and "a.com" are the same entry.
    const std::string entry = ToLower(Trim(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") {
      noProxy.all = true;
      break;
    }
    if (entry.find('/') != std::string::npos) {
      if (auto block = ParseBlock(entry)) noProxy.entries.push_back(*block);
      continue;
    }
    const auto [host, port] = SplitHostPort(entry);
    if (auto ip = ParseIP(host)) {
      NoProxyEntry address;
      address.kind = NoProxyEntry::Kind::Address;
      address.ip = *ip;
      address.port = std::string(port);
      noProxy.entries.push_back(address);
      continue;
    }
    // "*.a.com" loses only the asterisk, leaving ".a.com", which does not match a.com itself.
    std::string domain(host.starts_with("*.") ? host.substr(1) : host);
    // An entry that is only a port, such as ":8080", has no host and is skipped.
    if (domain.empty()) continue;
    NoProxyEntry match;
    if (domain[0] != '.') {
      match.matchesDomainItself = true;
      domain.insert(0, ".");
    }
    match.domain = domain;
    match.port = std::string(port);
    noProxy.entries.push_back(match);
  }
  return noProxy;
}

// The first of the variables that is set to a non-empty value.
std::string FirstSet(const EnvLookup& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // A variable set to an empty string counts as unset, so the next name is tried.
    if (auto value = env(name); value && !value->empty()) return *value;
  }
  return {};
}

bool UsesProxy(const Endpoint& target, const EnvLookup& env) {
  const std::string host = ToLower(target.Host);
  // Localhost and loopback targets never use a proxy, whatever NO_PROXY says.
  if (host == "localhost") return false;
  const auto ip = ParseIP(host);
  if (ip && IsLoopback(*ip)) return false;
  const NoProxy noProxy = ParseNoProxy(FirstSet(env, {"NO_PROXY", "no_proxy"}));
  if (noProxy.all) return false;
  const std::string port = std::to_string(target.Port);
  return std::none_of(noProxy.entries.begin(), noProxy.entries.end(),
                      [&](const NoProxyEntry& e) { return e.Matches(host, ip, port); });
}

bool ValidProxyHost(std::string_view address) {
  // A bracketed host must hold a valid IP address; otherwise only letters, digits and - . _ ~
  // pass, which keeps characters such as @, / and : from reshaping the proxy URL.
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
    return ParseIP(address.substr(1, address.size() - 2)).has_value();
  }
  return !address.empty() && std::all_of(address.begin(), address.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

}  // namespace

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

ProxyRoute EnvironmentProxy(const Endpoint& target, const EnvLookup& env) {
  std::string proxy;
  if (target.Scheme == "https") {
    proxy = FirstSet(env, {"HTTPS_PROXY", "https_proxy"});
  } else if (target.Scheme == "http") {
    proxy = FirstSet(env, {"HTTP_PROXY", "http_proxy"});
  }
  // Schemes other than http and https leave proxy empty and so connect directly.
  if (proxy.empty() || !UsesProxy(target, env)) return {};
  // A bare "host:port" means an http proxy.
  if (proxy.find("://") == std::string::npos) proxy.insert(0, "http://");
  ProxyRoute route;
  route.URL = proxy;
  return route;
}

ProxyRoute SelectProxy(const Config& config, const Endpoint& target, const EnvLookup& env) {
  const ProxyConfig& explicitProxy = config.Proxy;
  // UseIEProxy alone hands the choice to the environment, even with an explicit address
  // configured.
  if (config.UseIEProxy || explicitProxy.Address.empty()) return EnvironmentProxy(target, env);
  const std::string protocol = ToLower(explicitProxy.Protocol);
  // Only an http or https proxy may carry the login; anything else is treated
  // like a proxy URL that cannot be read.
  if ((protocol != "http" && protocol != "https") || !ValidProxyHost(explicitProxy.Address) ||
      explicitProxy.Port < 0 || explicitProxy.Port > 65535) {
    return EnvironmentProxy(target, env);
  }
  // Login is true even when both credentials are empty; a protocol of "HTTP" is written as "http".
  return {format::Sprintf("%s://%s:%d", protocol, explicitProxy.Address, explicitProxy.Port), true,
          explicitProxy.UserName, explicitProxy.Password};
}

}  // namespace webclient
