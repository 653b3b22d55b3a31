/*
 * Tests route selection with a fake environment: the explicit proxy with its login, each reason to
 * fall back to the environment, and how the proxy variables and NO_PROXY decide the environment's
 * route. Env builds an EnvLookup from a map and Target parses a URL into an Endpoint, so no real
 * variable is read.
 */
#include "webclient/proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace webclient {
namespace {

EnvLookup Env(std::map<std::string, std::string> values) {
  // The map is captured by value, so the lookup stays usable after the caller's map is gone.
  return [values](const std::string& name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

Endpoint Target(std::string_view url) { return EndpointOf(url).value(); }

// Every explicit proxy built here carries the same credentials, which the tests then look for in
// the route.
Config Explicit(std::string protocol, std::string address, std::int64_t port) {
  Config config;
  config.Proxy = {std::move(address), port, "user", "secret", std::move(protocol)};
  return config;
}

TEST(SelectProxy, ExplicitProxyCarriesTheLogin) {
  const auto env = Env({{"HTTP_PROXY", "http://envproxy:8080"}});
  // "HTTP" is lower-cased in the URL, and the environment's proxy is ignored because the explicit
  // one is valid.
  const ProxyRoute route = SelectProxy(Explicit("HTTP", "10.1.1.1", 3128), Target("http://example.com/x"), env);
  EXPECT_EQ(route.URL, "http://10.1.1.1:3128");
  EXPECT_TRUE(route.Login);
  EXPECT_EQ(route.UserName, "user");
  EXPECT_EQ(route.Password, "secret");

  Config withEmptyLogin = Explicit("https", "proxy.corp", 443);
  withEmptyLogin.Proxy.UserName.clear();
  withEmptyLogin.Proxy.Password.clear();
  const ProxyRoute empty = SelectProxy(withEmptyLogin, Target("https://example.com/"), env);
  EXPECT_EQ(empty.URL, "https://proxy.corp:443");
  // Empty credentials still produce a login.
  EXPECT_TRUE(empty.Login);
}

TEST(SelectProxy, FallsBackToTheEnvironment) {
  // Every case below must end at this variable's proxy with no login.
  const auto env = Env({{"HTTP_PROXY", "http://envproxy:8080"}});
  const Endpoint target = Target("http://example.com/x");
  struct Case {
    const char* name;
    Config config;
  };
  Config ieProxy = Explicit("http", "10.1.1.1", 3128);
  ieProxy.UseIEProxy = true;
  // The address cases fail the host character check because "@" and "/" are not allowed; 70000 is
  // above 65535.
  const std::vector<Case> cases = {
      {"UseIEProxy ignores the explicit proxy", ieProxy},
      {"no explicit address", Explicit("http", "", 3128)},
      {"empty protocol", Explicit("", "10.1.1.1", 3128)},
      {"socks proxy", Explicit("socks5h", "10.1.1.1", 1080)},
      {"file protocol", Explicit("file", "10.1.1.1", 1)},
      {"address that would change the URL", Explicit("http", "user@evil", 3128)},
      {"address with a path", Explicit("http", "10.1.1.1/x", 3128)},
      {"negative port", Explicit("http", "10.1.1.1", -1)},
      {"port out of range", Explicit("http", "10.1.1.1", 70000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProxyRoute route = SelectProxy(c.config, target, env);
    EXPECT_EQ(route.URL, "http://envproxy:8080");
    // Login must stay false, since only an explicit proxy sets it.
    EXPECT_FALSE(route.Login);
  }
}

TEST(EnvironmentProxy, FollowsTheProxyVariables) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* url;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"http uses HTTP_PROXY", {{"HTTP_PROXY", "http://p1:1"}, {"HTTPS_PROXY", "http://p2:2"}}, "http://a.com/", "http://p1:1"},
      {"https uses HTTPS_PROXY", {{"HTTP_PROXY", "http://p1:1"}, {"HTTPS_PROXY", "http://p2:2"}}, "https://a.com/", "http://p2:2"},
      {"lower case name", {{"https_proxy", "http://p2:2"}}, "https://a.com/", "http://p2:2"},
      {"upper case wins", {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}}, "http://a.com/", "http://up:1"},
      {"empty upper case falls to lower case", {{"HTTP_PROXY", ""}, {"http_proxy", "http://low:1"}}, "http://a.com/", "http://low:1"},
      {"bare host and port", {{"HTTP_PROXY", "p1:3128"}}, "http://a.com/", "http://p1:3128"},
      {"none set", {}, "http://a.com/", ""},
      {"localhost", {{"HTTP_PROXY", "http://p1:1"}}, "http://localhost:8080/", ""},
      {"loopback address", {{"HTTP_PROXY", "http://p1:1"}}, "http://127.0.0.5/", ""},
      {"loopback IPv6", {{"HTTP_PROXY", "http://p1:1"}}, "http://[::1]:80/", ""},
      {"NO_PROXY domain", {{"HTTP_PROXY", "http://p1:1"}, {"NO_PROXY", "x.org, a.com"}}, "http://A.com/", ""},
      {"NO_PROXY domain covers subdomains", {{"HTTP_PROXY", "http://p1:1"}, {"NO_PROXY", "a.com"}}, "http://b.a.com/", ""},
      {"NO_PROXY leading dot spares the domain", {{"HTTP_PROXY", "http://p1:1"}, {"NO_PROXY", ".a.com"}}, "http://a.com/", "http://p1:1"},
      {"NO_PROXY leading dot covers subdomains", {{"HTTP_PROXY", "http://p1:1"}, {"no_proxy", ".a.com"}}, "http://b.a.com/", ""},
      {"NO_PROXY does not match a suffix word", {{"HTTP_PROXY", "http://p1:1"}, {"NO_PROXY", "a.com"}}, "http://ba.com/", "http://p1:1"},
      {"NO_PROXY star", {{"HTTP_PROXY", "http://p1:1"}, {"NO_PROXY", "*"}}, "http://a.com/", ""},
      {"NO_PROXY block", {{"HTTP_PROXY", "http://p1:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "http://10.2.3.4/", ""},
      {"NO_PROXY block misses", {{"HTTP_PROXY", "http://p1:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "http://11.2.3.4/", "http://p1:1"},
      {"NO_PROXY address", {{"HTTP_PROXY", "http://p1:1"}, {"NO_PROXY", "192.168.1.1"}}, "http://192.168.1.1:81/", ""},
      {"NO_PROXY port must match", {{"HTTP_PROXY", "http://p1:1"}, {"NO_PROXY", "a.com:8080"}}, "http://a.com/", "http://p1:1"},
      {"NO_PROXY port matches", {{"HTTP_PROXY", "http://p1:1"}, {"NO_PROXY", "a.com:8080"}}, "http://a.com:8080/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the URL is compared, since the environment's route never sets Login.
    EXPECT_EQ(EnvironmentProxy(Target(c.url), Env(c.env)).URL, c.expected);
  }
}

}  // namespace
}  // namespace webclient
