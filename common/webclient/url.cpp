#include "webclient/url.h"

#include <cctype>
#include <memory>

#include "format/format.h"
#include "webclient/curl_library.h"
#include "webclient/redact.h"

namespace webclient {
namespace {

std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

using UrlHandle = std::unique_ptr<CURLU, decltype(CurlLibrary::url_cleanup)>;

std::optional<std::string> UrlPart(const CurlLibrary& api, CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (api.url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string copy(text);
  api.free(text);
  return copy;
}

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters Go's url package leaves unescaped in a host name.
bool AllowedInHost(char c) {
  return IsAlnum(c) || std::string_view("-_.~!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

bool AllowedInUserinfo(char c) {
  return IsAlnum(c) || std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
}

// Go's EscapeError text for a bad "%" escape starting at `at`.
base::Error EscapeError(std::string_view text, std::size_t at) {
  return format::Errorf("invalid URL escape %q", text.substr(at, 3));
}

base::Status CheckPathEscapes(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    if (i + 2 >= path.size() || !IsHex(path[i + 1]) || !IsHex(path[i + 2])) return EscapeError(path, i);
    i += 2;
  }
  return base::Ok();
}

// Go's validOptionalPort: empty, or a colon followed by digits only.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

base::Status CheckHost(std::string_view host) {
  std::string_view port;
  if (!host.empty() && host[0] == '[') {
    const auto close = host.rfind(']');
    if (close == std::string_view::npos) return base::Error("missing ']' in host");
    port = host.substr(close + 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
  }
  if (!ValidOptionalPort(port)) return format::Errorf("invalid port %q after host", port);
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '%') {
      // Only "%25" (an escaped percent before an IPv6 zone) and escapes of
      // non-ASCII bytes may stand in a host.
      if (i + 2 >= host.size() || !IsHex(host[i + 1]) || !IsHex(host[i + 2])) return EscapeError(host, i);
      if (host.substr(i, 3) != "%25" && std::string_view("01234567").find(host[i + 1]) != std::string_view::npos) {
        return EscapeError(host, i);
      }
      i += 2;
    } else if (static_cast<unsigned char>(c) < 0x80 && !AllowedInHost(c)) {
      return format::Errorf("invalid character %q in host name", host.substr(i, 1));
    }
  }
  return base::Ok();
}

base::Status CheckAuthority(std::string_view authority) {
  const auto at = authority.rfind('@');
  if (auto status = CheckHost(at == std::string_view::npos ? authority : authority.substr(at + 1)); !status) {
    return status;
  }
  if (at == std::string_view::npos) return base::Ok();
  for (char c : authority.substr(0, at)) {
    if (!AllowedInUserinfo(c)) return base::Error("net/url: invalid userinfo");
  }
  return base::Ok();
}

// Splits off a scheme as Go's getScheme does; an empty scheme means none.
base::Result<std::pair<std::string_view, std::string_view>> SplitScheme(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Error("missing protocol scheme");
      return std::pair{url.substr(0, i), url.substr(i + 1)};
    }
    break;
  }
  return std::pair{std::string_view(), url};
}

base::Status CheckRequestURI(std::string_view url) {
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return base::Error("net/url: invalid control character in URL");
    }
  }
  if (url.empty()) return base::Error("empty url");
  if (url == "*") return base::Ok();
  auto split = SplitScheme(url);
  if (!split) return split.error();
  const auto [scheme, afterScheme] = *split;
  const std::string_view rest = afterScheme.substr(0, afterScheme.find('?'));
  if (rest.empty() || rest[0] != '/') {
    if (!scheme.empty()) return base::Ok();  // an opaque URI such as "mailto:x"
    return base::Error("invalid URI for request");
  }
  std::string_view path = rest;
  if (!scheme.empty() && rest.starts_with("//")) {
    const std::string_view authorityAndPath = rest.substr(2);
    const auto slash = authorityAndPath.find('/');
    if (auto status = CheckAuthority(authorityAndPath.substr(0, slash)); !status) return status;
    path = slash == std::string_view::npos ? std::string_view() : authorityAndPath.substr(slash);
  }
  return CheckPathEscapes(path);
}

}  // namespace

std::string Endpoint::Address() const {
  const bool ipv6 = Host.find(':') != std::string::npos;
  return format::Sprintf(ipv6 ? "[%s]:%d" : "%s:%d", Host, Port);
}

std::optional<Endpoint> EndpointOf(std::string_view url) {
  const auto& api = Curl();
  if (!api) return std::nullopt;
  UrlHandle handle(api->url(), api->url_cleanup);
  if (!handle) return std::nullopt;
  const std::string text(url);
  if (api->url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = UrlPart(*api, handle.get(), CURLUPART_SCHEME);
  auto host = UrlPart(*api, handle.get(), CURLUPART_HOST);
  auto port = UrlPart(*api, handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme) return std::nullopt;
  // A URL such as "file:///x" has no host; its scheme still names the refusal.
  Endpoint endpoint{ToLower(*scheme), host ? ToLower(*host) : std::string(), 0};
  if (endpoint.Host.size() >= 2 && endpoint.Host.front() == '[' && endpoint.Host.back() == ']') {
    endpoint.Host = endpoint.Host.substr(1, endpoint.Host.size() - 2);
  }
  if (port) endpoint.Port = std::atoi(port->c_str());
  return endpoint;
}

base::Status ParseRequestURI(std::string_view url) {
  if (auto status = CheckRequestURI(url); !status) {
    return format::Errorf("parse %q: %v", RedactURL(url), status.error());
  }
  return base::Ok();
}

std::string EscapePathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (char c : text) {
    if (IsAlnum(c) || c == '-' || c == '_' || c == '~') {
      escaped += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    }
  }
  return escaped;
}

}  // namespace webclient
