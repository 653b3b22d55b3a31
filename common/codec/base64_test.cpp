/*
 * Tests the base64 codec: a table of decode inputs checked against the bytes or the exact error
 * text, the standard encode vectors, and a round trip over every byte value with and without
 * wrapped lines.
 */
#include "codec/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace codec {
namespace {

struct DecodeCase {
  std::string name;
  std::string input;
  LineBreaks lineBreaks;
  std::string want;  // decoded bytes, or the whole error text when wantError
  // Selects which of the result's two states is expected and so how want is compared.
  bool wantError;
};

TEST(DecodeBase64, Table) {
  // Offsets follow the decoder's rules: "YQ==YQ==" fails at 4, where data follows the padding,
  // while with Skip "YQ==\nYQ==" fails at 5 because the line break is passed over first, and
  // "YQ=\n" fails at 4, the input's length, since the second pad never comes.
  const std::vector<DecodeCase> cases = {
      {"empty", "", LineBreaks::Reject, "", false},
      {"two pads", "YQ==", LineBreaks::Reject, "a", false},
      {"one pad", "YWI=", LineBreaks::Reject, "ab", false},
      {"no pad needed", "YWJj", LineBreaks::Reject, "abc", false},
      {"several quanta", "aGVsbG8gd29ybGQ=", LineBreaks::Reject, "hello world", false},
      {"binary", "//4A", LineBreaks::Reject, std::string("\xff\xfe\x00", 3), false},
      {"missing both pads", "YQ", LineBreaks::Reject, "illegal base64 data at input byte 0", true},
      {"missing pad in second quantum", "YWJjZA", LineBreaks::Reject, "illegal base64 data at input byte 4", true},
      {"one lone symbol", "YWJjZ", LineBreaks::Reject, "illegal base64 data at input byte 4", true},
      {"half of double pad", "YQ=", LineBreaks::Reject, "illegal base64 data at input byte 3", true},
      {"symbol after first pad", "YQ=x", LineBreaks::Reject, "illegal base64 data at input byte 2", true},
      {"pad too early", "Y===", LineBreaks::Reject, "illegal base64 data at input byte 1", true},
      {"only pads", "====", LineBreaks::Reject, "illegal base64 data at input byte 0", true},
      {"data after padding", "YQ==YQ==", LineBreaks::Reject, "illegal base64 data at input byte 4", true},
      {"bad character", "YW*j", LineBreaks::Reject, "illegal base64 data at input byte 2", true},
      {"high byte", "Y\x80==", LineBreaks::Reject, "illegal base64 data at input byte 1", true},
      {"leading blank", " YQ==", LineBreaks::Reject, "illegal base64 data at input byte 0", true},
      {"url alphabet", "-_8=", LineBreaks::Reject, "illegal base64 data at input byte 0", true},
      {"non-zero bits before two pads", "YR==", LineBreaks::Reject, "illegal base64 data at input byte 2", true},
      {"non-zero bits before one pad", "YWJ=", LineBreaks::Reject, "illegal base64 data at input byte 3", true},
      {"newline rejected", "YWJj\n", LineBreaks::Reject, "illegal base64 data at input byte 4", true},
      {"carriage return rejected", "YW\rJj", LineBreaks::Reject, "illegal base64 data at input byte 2", true},
      {"line breaks inside quantum", "YW\r\nJj", LineBreaks::Skip, "abc", false},
      {"line break between pads", "YQ=\n=", LineBreaks::Skip, "a", false},
      {"trailing line break", "YQ==\r\n", LineBreaks::Skip, "a", false},
      {"only line breaks", "\r\n", LineBreaks::Skip, "", false},
      {"half pad then line break", "YQ=\n", LineBreaks::Skip, "illegal base64 data at input byte 4", true},
      {"data after padding and line break", "YQ==\nYQ==", LineBreaks::Skip, "illegal base64 data at input byte 5", true},
      {"blank still rejected", "YQ== ", LineBreaks::Skip, "illegal base64 data at input byte 4", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeBase64(c.input, c.lineBreaks);
    // Error cases compare the whole message, so the offset inside it is checked exactly.
    if (c.wantError) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(), c.want);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(EncodeBase64, KnownVectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(EncodeBase64(plain), encoded);
  }
}

TEST(Base64, RoundTripsEveryByteAndLineBrokenText) {
  std::string all;
  // 768 bytes hold every byte value three times; being a multiple of three, they encode to 1024
  // symbols with no padding.
  for (int i = 0; i < 256 * 3; ++i) all += static_cast<char>(i % 256);
  const std::string encoded = EncodeBase64(all);
  auto decoded = DecodeBase64(encoded);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  EXPECT_EQ(*decoded, all);

  std::string wrapped;
  // Wraps the text at 76 symbols with CRLF after each line, the last included: 13 full lines and
  // one of 36 symbols.
  for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
  auto unwrapped = DecodeBase64(wrapped, LineBreaks::Skip);
  ASSERT_TRUE(unwrapped.ok()) << unwrapped.error().Message();
  EXPECT_EQ(*unwrapped, all);
  // Without Skip the first CR, at offset 76, is an illegal byte.
  EXPECT_FALSE(DecodeBase64(wrapped).ok());
}

}  // namespace
}  // namespace codec
