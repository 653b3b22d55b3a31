/*
 * Runs DecodeHex over a table of inputs. Each input either decodes to raw bytes or fails with an
 * exact error text. The cases fix which fault is reported first, such as a bad byte in an
 * odd-length string beating the length error. They also fix how a byte outside ASCII is named.
 */
#include "codec/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_result.h"

namespace codec {
namespace {

TEST(DecodeHex, Table) {
  struct Case {
    std::string name;
    std::string input;
    std::string want;  // decoded bytes, or the whole error text when wantError
    bool wantError;
  };
  // For "abg" the loop decodes "ab" and exits with j = 3. DecodeHex then checks the leftover 'g'
  // before reporting the odd length, which gives the invalid-byte text.
  const std::vector<Case> cases = {
      {"empty", "", "", false},
      {"lower case", "00ff7f", std::string("\x00\xff\x7f", 3), false},
      {"mixed case", "DeadBEEF", "\xde\xad\xbe\xef", false},
      {"odd length", "abc", "encoding/hex: odd length hex string", true},
      {"bad first byte of pair", "zz", "encoding/hex: invalid byte: U+007A 'z'", true},
      {"bad second byte of pair", "0g", "encoding/hex: invalid byte: U+0067 'g'", true},
      {"bad byte beats odd length", "abg", "encoding/hex: invalid byte: U+0067 'g'", true},
      {"blank", " 0", "encoding/hex: invalid byte: U+0020 ' '", true},
      {"control byte has no glyph", "a\n", "encoding/hex: invalid byte: U+000A", true},
      {"latin-1 byte shown as UTF-8", "\xe9\xe9", "encoding/hex: invalid byte: U+00E9 '\xc3\xa9'", true},
      {"soft hyphen has no glyph", "\xad" "0", "encoding/hex: invalid byte: U+00AD", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ExpectTextResult(DecodeHex(c.input), c.wantError, c.want);
  }
}

}  // namespace
}  // namespace codec
