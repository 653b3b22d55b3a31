/*
 * Checks that NewConfig carries each setting across and that OverallTimeout prefers milliseconds,
 * converts minutes and treats zero as no time-out.
 */
#include "webclient/config.h"

#include <gtest/gtest.h>

namespace webclient {
namespace {

// Each numeric field gets a distinct value, so a setting copied into the wrong field fails its own
// check.
TEST(NewConfig, CopiesEveryField) {
  ClientConfig c;
  c.MaxIdleConns = 1;
  c.MaxIdleConnsPerHost = 2;
  c.IdleConnTimeoutMinute = 3;
  c.TimeoutMinute = 4;
  c.TimeoutMillisecond = 5;
  c.DialTimeoutSecond = 6;
  c.DialKeepAliveSecond = 7;
  c.TLSHandshakeTimeoutSecond = 8;
  c.ExpectContinueTimeoutSecond = 9;
  c.UseIEProxy = true;
  c.ProxySetting = {"10.0.0.1", 3128, "user", "secret", "http"};
  c.ValidateSSLCertificate = true;

  const Config config = NewConfig(c);
  EXPECT_EQ(config.MaxIdleConns, 1);
  EXPECT_EQ(config.MaxIdleConnsPerHost, 2);
  EXPECT_EQ(config.IdleConnTimeoutMinute, 3);
  EXPECT_EQ(config.TimeoutMinute, 4);
  EXPECT_EQ(config.TimeoutMillisecond, 5);
  EXPECT_EQ(config.DialTimeoutSecond, 6);
  EXPECT_EQ(config.DialKeepAliveSecond, 7);
  EXPECT_EQ(config.TLSHandshakeTimeoutSecond, 8);
  EXPECT_EQ(config.ExpectContinueTimeoutSecond, 9);
  EXPECT_TRUE(config.UseIEProxy);
  // The source's IP lands in Address, the one field whose name differs between the two structs.
  EXPECT_EQ(config.Proxy.Address, "10.0.0.1");
  EXPECT_EQ(config.Proxy.Port, 3128);
  EXPECT_EQ(config.Proxy.UserName, "user");
  EXPECT_EQ(config.Proxy.Password, "secret");
  EXPECT_EQ(config.Proxy.Protocol, "http");
  EXPECT_TRUE(config.ValidateSSLCertificate);
}

TEST(OverallTimeout, MillisecondsWinOverMinutes) {
  struct Case {
    const char* name;
    std::int64_t millisecond, minute, expected;
  };
  // Minutes convert at 60000 ms each, so 5 gives 300000 and 2 gives 120000; a millisecond value of
  // -1 is below 1 and falls back to minutes.
  const std::vector<Case> cases = {
      {"milliseconds set", 1500, 5, 1500},
      {"minutes only", 0, 5, 300000},
      {"neither", 0, 0, 0},
      {"negative milliseconds fall back to minutes", -1, 2, 120000},
  };
  for (const auto& c : cases) {
    // Names the failing case in gtest's output.
    SCOPED_TRACE(c.name);
    Config config;
    config.TimeoutMillisecond = c.millisecond;
    config.TimeoutMinute = c.minute;
    EXPECT_EQ(OverallTimeout(config).count(), c.expected);
  }
}

}  // namespace
}  // namespace webclient
