/*
 * Checks which transport error texts ClassifyOffline marks as offline and that the others pass
 * through untouched.
 */
#include "webclient/offline.h"

#include <gtest/gtest.h>

namespace webclient {
namespace {

TEST(ClassifyOffline, MarksNetworkFailuresOnly) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // A refusal at the start of the text has no blank before it, so the " connection refused" marker
  // misses; "Timeout" misses because matching is case-sensitive; percent signs survive because the
  // text is a format argument.
  const std::vector<Case> cases = {
      {"refused dial", R"(Get "http://127.0.0.1:1/x": dial tcp 127.0.0.1:1: connect: connection refused)",
       R"(ErrClientOffline : Get "http://127.0.0.1:1/x": dial tcp 127.0.0.1:1: connect: connection refused)"},
      {"unknown host keeps percent signs", R"(Get "http://nohost.invalid/a%20b": dial tcp: lookup nohost.invalid: no such host)",
       R"(ErrClientOffline : Get "http://nohost.invalid/a%20b": dial tcp: lookup nohost.invalid: no such host)"},
      {"time-out anywhere", "net/http: TLS handshake timeout", "ErrClientOffline : net/http: TLS handshake timeout"},
      {"refusal without a blank before it", "connection refused: by policy", "connection refused: by policy"},
      {"other failure", R"(Get "http://h/": EOF)", R"(Get "http://h/": EOF)"},
      {"capitalised marker", "Timeout", "Timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassifyOffline(base::Error(c.text)).Message(), c.expected);
  }
}

}  // namespace
}  // namespace webclient
