/*
 * Copies a service's ClientConfig into the transport Config and picks the overall request time-out
 * from its two time-out fields.
 */
#include "webclient/config.h"

namespace webclient {

Config NewConfig(const ClientConfig& c) {
  Config config;
  config.TimeoutMinute = c.TimeoutMinute;
  config.TimeoutMillisecond = c.TimeoutMillisecond;
  config.MaxIdleConns = c.MaxIdleConns;
  config.MaxIdleConnsPerHost = c.MaxIdleConnsPerHost;
  config.IdleConnTimeoutMinute = c.IdleConnTimeoutMinute;
  config.DialTimeoutSecond = c.DialTimeoutSecond;
  config.DialKeepAliveSecond = c.DialKeepAliveSecond;
  config.TLSHandshakeTimeoutSecond = c.TLSHandshakeTimeoutSecond;
  config.ExpectContinueTimeoutSecond = c.ExpectContinueTimeoutSecond;
  // Positional: IP, Port, UserName, Password and Protocol fill ProxyConfig's fields in their
  // declared order.
  config.Proxy = {c.ProxySetting.IP, c.ProxySetting.Port, c.ProxySetting.UserName, c.ProxySetting.Password,
                  c.ProxySetting.Protocol};
  config.UseIEProxy = c.UseIEProxy;
  config.ValidateSSLCertificate = c.ValidateSSLCertificate;
  return config;
}

std::chrono::milliseconds OverallTimeout(const Config& config) {
  // Any value below 1, zero or negative, defers to the minutes; 0 ms and 5 minutes give 300000 ms.
  if (config.TimeoutMillisecond >= 1) return std::chrono::milliseconds(config.TimeoutMillisecond);
  if (config.TimeoutMinute > 0) return std::chrono::minutes(config.TimeoutMinute);
  return std::chrono::milliseconds(0);
}

}  // namespace webclient
