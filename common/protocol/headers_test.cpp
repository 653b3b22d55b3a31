/*
 * Checks that header values are stored per exact, case-sensitive key, that Set replaces while Add
 * appends, and that canonicalisation capitalises each dash-separated part of valid names only.
 */
#include "protocol/headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace protocol {
namespace {

TEST(Headers, GetAndSetKeepValuesPerExactKey) {
  Headers headers;
  EXPECT_EQ(headers.GetKeyValue("X-Request-Id"), "");
  EXPECT_TRUE(headers.GetKeyValues("X-Request-Id").empty());

  // Setting a list and then appending keeps the order, and GetKeyValue returns only the first
  // value.
  headers.SetKeyValues("X-Multi", {"a", "b"});
  headers.AddKeyValue("X-Multi", "c");
  EXPECT_EQ(headers.GetKeyValue("X-Multi"), "a");
  EXPECT_EQ(headers.GetKeyValues("X-Multi"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(headers.GetKeyValue("x-multi"), "");  // keys compare byte for byte

  headers.SetKeyValue("X-Multi", "only");
  EXPECT_EQ(headers.GetKeyValues("X-Multi"), (std::vector<std::string>{"only"}));

  // An empty list keeps the key present but yields no first value.
  headers.SetKeyValues("X-None", {});
  EXPECT_TRUE(headers.Has("X-None"));
  EXPECT_EQ(headers.GetKeyValue("X-None"), "");
}

TEST(CanonicalHeaderKey, Table) {
  struct Case {
    std::string in, want;
  };
  // Digits and underscores are name bytes, so "x1-2y" keeps its '2' and "user_agent" capitalises
  // only its first letter. The empty name is invalid and comes back empty.
  const std::vector<Case> cases = {
      {"x-request-id", "X-Request-Id"},
      {"x-request-ID", "X-Request-Id"},
      {"CONTENT-TYPE", "Content-Type"},
      {"velvane-platform-agent-service-url", "Velvane-Platform-Agent-Service-Url"},
      {"private-endpoint", "Private-Endpoint"},
      {"a--b", "A--B"},
      {"-x", "-X"},
      {"x1-2y", "X1-2y"},
      {"user_agent", "User_agent"},
      {"", ""},
      {"bad name", "bad name"},  // a byte not valid in a name keeps the whole name as it is
      {"bad:name", "bad:name"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CanonicalHeaderKey(c.in), c.want);
  }
}

}  // namespace
}  // namespace protocol
