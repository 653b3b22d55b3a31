/*
 * Configuration for the HTTP client services. Each struct pairs a Decode, which reads its members
 * from a JSON object by key, with a Describe, which lists them for formatting. ClientConfig nests
 * a ProxySetting and an optional TracingConfig. In each struct, Decode and Describe name the same
 * keys in the same order, so a new member belongs in both.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/format.h"
#include "json/decode.h"

namespace webclient {

// An explicit proxy: host, port, login and the proxy URL's scheme.
struct ProxySetting {
  std::string IP;
  std::int64_t Port = 0;
  std::string UserName;
  std::string Password;
  // The proxy URL's scheme, "http" in the tests. With a scheme the transport does not use, such as
  // "socks5h", requests follow the environment's proxy instead and carry none of this login.
  std::string Protocol;

  void Decode(json::ObjectReader& r) {
    r.Field("IP", IP);
    r.Field("Port", Port);
    r.Field("UserName", UserName);
    r.Field("Password", Password);
    r.Field("Protocol", Protocol);
  }
  // The password is a credential: %v and %+v show only whether one is set.
  void Describe(format::Fields& f) const {
    f.Add("IP", IP);
    f.Add("Port", Port);
    f.Add("UserName", UserName);
    f.Add("Password", Password.empty() ? "" : "*****");
    f.Add("Protocol", Protocol);
  }
};

// Request tracing settings; kept so configurations holding them still decode.
struct TracingConfig {
  std::string Type;
  std::string HostPlatform;
  bool Enabled = false;
  std::string Address;
  std::string ServiceName;
  std::string ServiceVersion;

  void Decode(json::ObjectReader& r) {
    r.Field("Type", Type);
    r.Field("HostPlatform", HostPlatform);
    r.Field("Enabled", Enabled);
    r.Field("Address", Address);
    r.Field("ServiceName", ServiceName);
    r.Field("ServiceVersion", ServiceVersion);
  }
  void Describe(format::Fields& f) const {
    f.Add("Type", Type);
    f.Add("HostPlatform", HostPlatform);
    f.Add("Enabled", Enabled);
    f.Add("Address", Address);
    f.Add("ServiceName", ServiceName);
    f.Add("ServiceVersion", ServiceVersion);
  }
};

// Settings of one HTTP client service; absent keys leave zero values.
struct ClientConfig {
  // Counts and durations, with each duration's unit in its name. 0 is what an absent key leaves.
  std::int64_t MaxIdleConns = 0;
  std::int64_t MaxIdleConnsPerHost = 0;
  std::int64_t IdleConnTimeoutMinute = 0;
  std::int64_t TimeoutMinute = 0;
  // A separate key from TimeoutMinute; both can be set together, as one test does with 5 minutes
  // and 300 ms.
  std::int64_t TimeoutMillisecond = 0;
  std::int64_t DialTimeoutSecond = 0;
  std::int64_t DialKeepAliveSecond = 0;
  std::int64_t TLSHandshakeTimeoutSecond = 0;
  std::int64_t ExpectContinueTimeoutSecond = 0;
  bool UseIEProxy = false;
  webclient::ProxySetting ProxySetting;
  // The TLS service kind checks server certificates only when this is true. The basic kind
  // verifies regardless, so false here disables nothing there.
  bool ValidateSSLCertificate = false;
  // Unlike ProxySetting, this member can hold no value at all. Decode and Describe are handed the
  // optional itself, not its contents.
  std::optional<webclient::TracingConfig> TracingConfig;

  void Decode(json::ObjectReader& r) {
    r.Field("MaxIdleConns", MaxIdleConns);
    r.Field("MaxIdleConnsPerHost", MaxIdleConnsPerHost);
    r.Field("IdleConnTimeoutMinute", IdleConnTimeoutMinute);
    r.Field("TimeoutMinute", TimeoutMinute);
    r.Field("TimeoutMillisecond", TimeoutMillisecond);
    r.Field("DialTimeoutSecond", DialTimeoutSecond);
    r.Field("DialKeepAliveSecond", DialKeepAliveSecond);
    r.Field("TLSHandshakeTimeoutSecond", TLSHandshakeTimeoutSecond);
    r.Field("ExpectContinueTimeoutSecond", ExpectContinueTimeoutSecond);
    r.Field("UseIEProxy", UseIEProxy);
    r.Field("ProxySetting", ProxySetting);
    r.Field("ValidateSSLCertificate", ValidateSSLCertificate);
    r.Field("TracingConfig", TracingConfig);
  }
  void Describe(format::Fields& f) const {
    f.Add("MaxIdleConns", MaxIdleConns);
    f.Add("MaxIdleConnsPerHost", MaxIdleConnsPerHost);
    f.Add("IdleConnTimeoutMinute", IdleConnTimeoutMinute);
    f.Add("TimeoutMinute", TimeoutMinute);
    f.Add("TimeoutMillisecond", TimeoutMillisecond);
    f.Add("DialTimeoutSecond", DialTimeoutSecond);
    f.Add("DialKeepAliveSecond", DialKeepAliveSecond);
    f.Add("TLSHandshakeTimeoutSecond", TLSHandshakeTimeoutSecond);
    f.Add("ExpectContinueTimeoutSecond", ExpectContinueTimeoutSecond);
    f.Add("UseIEProxy", UseIEProxy);
    f.Add("ProxySetting", ProxySetting);
    f.Add("ValidateSSLCertificate", ValidateSSLCertificate);
    f.Add("TracingConfig", TracingConfig);
  }
};

}  // namespace webclient
