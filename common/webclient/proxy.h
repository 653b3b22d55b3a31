#pragma once

#include <functional>
#include <optional>
#include <string>

#include "webclient/config.h"
#include "webclient/url.h"

namespace webclient {

// How one request reaches its server.
struct ProxyRoute {
  std::string URL;  // the proxy; empty means a direct connection
  bool Login = false;  // offer a Basic login to the proxy (and only to it)
  std::string UserName;
  std::string Password;
};

// Reads one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Reads the process environment.
std::optional<std::string> ProcessEnv(const std::string& name);

// Chooses the route of a request to `target`: the environment's proxy when
// UseIEProxy is set or no explicit proxy is configured; otherwise the explicit
// proxy "<protocol>://<address>:<port>" with a Basic login (also with empty
// credentials). An explicit proxy whose protocol is not http or https, or that
// does not form a valid URL, falls back to the environment's proxy.
ProxyRoute SelectProxy(const Config& config, const Endpoint& target, const EnvLookup& env);

// Returns the environment's proxy for `target`: HTTPS_PROXY for https, HTTP_PROXY
// for http (upper case first, then lower case); direct for localhost, loopback
// addresses, hosts matched by NO_PROXY and every other scheme.
ProxyRoute EnvironmentProxy(const Endpoint& target, const EnvLookup& env);

}  // namespace webclient
