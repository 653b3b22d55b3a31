/*
 * Table tests for both parsers, each case traced by its input text.
 */
#include "lumarcmanager/reg_id.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumarcmanager {
namespace {

TEST(RegIDTest, Parse) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> want;
  };
  // Leading zeros read as decimal ("007" gives 7). The largest 64-bit value passes and one above
  // it fails on overflow, while zero and any character other than a digit give nothing.
  const std::vector<Case> cases = {
      {"12345", 12345},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
      {"12\n", std::nullopt},
      {"1_000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseRegID(c.text), c.want);
  }
}

TEST(RegIDTest, RegistrationReply) {
  struct Case {
    std::string body;
    std::string want;  // the id, or the error text
  };
  // Empty fields before the id are allowed; only the bar count and an empty third field fail, and
  // a trailing newline stays in the id.
  const std::vector<Case> cases = {
      {"a|b|12345", "12345"},
      {"||9", "9"},
      {"a|b|12345\n", "12345\n"},  // returned as received; the digit test rejects it later
      {"a|b|", "reg id is empty, content: a|b|"},
      {"a|b|c|d", "failed to get proper response of legacy webpost, content: a|b|c|d"},
      {"12345", "failed to get proper response of legacy webpost, content: 12345"},
      {"", "failed to get proper response of legacy webpost, content: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto id = ParseRegistrationReply(c.body);
    // Each case compares either the id or the error text against want.
    EXPECT_EQ(id ? *id : id.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace lumarcmanager
