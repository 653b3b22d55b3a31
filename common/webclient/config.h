#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "webclient/client_config.h"

namespace webclient {

// The explicit proxy of a transport.
struct ProxyConfig {
  std::string Address;
  std::int64_t Port = 0;
  std::string UserName;
  std::string Password;
  std::string Protocol;
};

// The transport-level settings a client service derives from its ClientConfig.
// Request tracing is inactive in this system, so its settings are not carried.
struct Config {
  std::int64_t TimeoutMinute = 0;
  std::int64_t TimeoutMillisecond = 0;
  std::int64_t MaxIdleConns = 0;
  std::int64_t MaxIdleConnsPerHost = 0;
  std::int64_t IdleConnTimeoutMinute = 0;
  std::int64_t DialTimeoutSecond = 0;
  std::int64_t DialKeepAliveSecond = 0;
  std::int64_t TLSHandshakeTimeoutSecond = 0;
  std::int64_t ExpectContinueTimeoutSecond = 0;
  ProxyConfig Proxy;
  bool UseIEProxy = false;
  bool ValidateSSLCertificate = false;
};

// Derives the transport settings field by field; the proxy's IP becomes its Address.
Config NewConfig(const ClientConfig& clientConfig);

// Returns the overall time-out of one request: TimeoutMillisecond when it is 1
// or more, else TimeoutMinute minutes; zero means none.
std::chrono::milliseconds OverallTimeout(const Config& config);

}  // namespace webclient
