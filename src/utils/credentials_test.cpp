/*
 * Tests the credential helpers on fixed inputs: proxy headers built with base64, registration
 * tokens sealed here with OpenSSL so decryption is checked end to end, digit encoding of UTF-8
 * text, and the quote-and-trim clean-up. The error cases compare whole messages, so any change to
 * an error text must also be made here.
 */
#include "utils/credentials.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "codec/base64.h"

namespace utils {
namespace {

// Exactly 32 bytes, the AES-256 key length that DecryptRegistrationToken demands.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// Seals a token the way the platform does: hex of nonce, AES-256-GCM ciphertext and tag.
std::string SealToken(std::string_view plain, std::string_view key = kKey) {
  const std::string nonce = "nonce-12byte";
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(nonce.data()));
  // GCM ciphertext is as long as the plain text, and the 16-byte tag is then fetched into the last
  // 16 bytes.
  std::string sealed(plain.size() + 16, '\0');
  int n = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(sealed.data()), &n,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(sealed.data()) + n, &n);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + plain.size());
  EVP_CIPHER_CTX_free(ctx);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // The hex covers the 12 nonce bytes, the ciphertext and the 16-byte tag, so a one-character text
  // gives 2 × 29 = 58 characters, the length the error cases expect.
  for (unsigned char c : nonce + sealed) {
    hex += kHex[c >> 4];
    hex += kHex[c & 0x0f];
  }
  return hex;
}

TEST(ReadProxySettingsFromRequest, DecodesTheHeader) {
  // White space around the base64 is trimmed, and the keys "ip" and "PORT" still fill IP and Port
  // despite their case.
  auto setting = ReadProxySettingsFromRequest(
      "  " + codec::EncodeBase64(R"({"ip":"10.0.0.1","PORT":3128,"UserName":"u","Password":"p","Protocol":"http"})") +
      "\t");
  ASSERT_TRUE(setting) << setting.error().Message();
  EXPECT_EQ(setting->IP, "10.0.0.1");
  EXPECT_EQ(setting->Port, 3128);
  EXPECT_EQ(setting->UserName, "u");
  EXPECT_EQ(setting->Password, "p");
  EXPECT_EQ(setting->Protocol, "http");

  for (const char* blank : {"", "   \t"}) {
    auto empty = ReadProxySettingsFromRequest(blank);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->IP, "");
    EXPECT_EQ(empty->Port, 0);
  }
}

TEST(ReadProxySettingsFromRequest, ReportsBadHeaders) {
  struct Case {
    const char* name;
    std::string header;
    std::string error;
  };
  // The numeric password case checks that the number itself is left out of the message.
  const std::vector<Case> cases = {
      {"missing padding", "eyJJUCI6ImEifQ", "failed to decrypt base64 proxy setting with err: illegal base64 data at input byte 12"},
      {"wrong type", codec::EncodeBase64(R"({"Port":"80"})"),
       "failed to Unmarshal Proxy Details with err: json: cannot unmarshal string into Go struct field ProxySetting.Port of type int64"},
      {"password sent as a number", codec::EncodeBase64(R"({"Password":123456789})"),
       "failed to Unmarshal Proxy Details with err: json: cannot unmarshal number into Go struct field ProxySetting.Password of type string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto setting = ReadProxySettingsFromRequest(c.header);
    ASSERT_FALSE(setting);
    EXPECT_EQ(setting.error().Message(), c.error);
  }
  // An unterminated string gives a syntax error whose quoted input would hold the password, so
  // only the message's prefix is fixed and the password must not appear.
  auto notJson = ReadProxySettingsFromRequest(codec::EncodeBase64(R"({"Password":"hunter2)"));
  ASSERT_FALSE(notJson);
  EXPECT_EQ(notJson.error().Message().rfind("failed to Unmarshal Proxy Details with err: ", 0), 0u);
  EXPECT_EQ(notJson.error().Message().find("hunter2"), std::string::npos) << notJson.error().Message();
}

TEST(DecryptRegistrationToken, OpensASealedToken) {
  auto token = DecryptRegistrationToken(SealToken("partner-token/42"), kKey);
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, "partner-token/42");
}

TEST(DecryptRegistrationToken, MasksTheTokenInErrors) {
  // Hex character 30 lies in byte 15, inside the 13-byte ciphertext at bytes 12 to 24, so toggling
  // it between '0' and '1' keeps the hex valid but fails authentication.
  std::string altered = SealToken("partner-token");
  altered[30] = altered[30] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string token;
    std::string key;
    std::string error;
  };
  // Each message shows only the token's length: 82 characters for the 41-byte altered token and 58
  // for a one-byte token, while "00112233" decodes to 4 bytes, fewer than a 12-byte nonce.
  const std::vector<Case> cases = {
      {"odd length", "abc", kKey,
       "Failed to decode RegistrationToken : <redacted, 3 chars> with error : encoding/hex: odd length hex string "},
      {"not hex", "zz", kKey,
       "Failed to decode RegistrationToken : <redacted, 2 chars> with error : encoding/hex: invalid byte: U+007A 'z' "},
      {"shorter than a nonce", "00112233", kKey,
       "Failed to Decrypt RegistrationToken : <redacted, 8 chars> with error : ErrCiphertextTooShort "},
      {"altered byte", altered, kKey,
       "Failed to Decrypt RegistrationToken : <redacted, 82 chars> with error : cipher: message authentication failed "},
      {"16-byte key", SealToken("t"), std::string(16, 'k'),
       "Failed to Decrypt RegistrationToken : <redacted, 58 chars> with error : RegistrationTokenKey must be 32 bytes, found 16 "},
      {"no key", SealToken("t"), "",
       "Failed to Decrypt RegistrationToken : <redacted, 58 chars> with error : RegistrationTokenKey must be 32 bytes, found 0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto token = DecryptRegistrationToken(c.token, c.key);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().Message(), c.error);
  }
}

TEST(EncryptCredentials, WritesCodePoints) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Each byte that cannot be part of a valid character becomes its own 65533H, so a cut three-byte
  // sequence gives two, an overlong form gives two and an encoded surrogate gives three.
  const std::vector<Case> cases = {
      {"ascii", "abc", "97H98H99H"},
      {"empty", "", ""},
      {"two-byte character", "\xC3\xA9", "233H"},
      {"outside the basic plane", "\xF0\x9F\x98\x80", "128512H"},
      {"stray continuation byte", "a\x80", "97H65533H"},
      {"cut sequence", "\xE2\x82", "65533H65533H"},
      {"overlong form", "\xC0\xAF", "65533H65533H"},
      {"surrogate", "\xED\xA0\x80", "65533H65533H65533H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encryptCredentials(c.text), c.expected);
  }
}

TEST(EncryptProxyFields, EncodesACopy) {
  EXPECT_FALSE(EncryptProxyFields(nullptr));
  const ProxySetting clear{"10.0.0.1", 8080, "ab", "c", "http"};
  const auto encoded = EncryptProxyFields(&clear);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->IP, "10.0.0.1");
  EXPECT_EQ(encoded->Port, 8080);
  // 'a', 'b' and 'c' are code points 97, 98 and 99, and the other fields pass unchanged.
  EXPECT_EQ(encoded->UserName, "97H98H");
  EXPECT_EQ(encoded->Password, "99H");
  EXPECT_EQ(encoded->Protocol, "http");
  // The input keeps its clear values, so the result is a copy.
  EXPECT_EQ(clear.UserName, "ab");
  EXPECT_EQ(clear.Password, "c");
}

TEST(SanitizeString, DropsQuotesAndBackslashesThenTrims) {
  EXPECT_EQ(SanitizeString(" \"5.10\\kernel\" "), "5.10kernel");
  // The leading no-break space U+00A0 is trimmed like ASCII white space, while the inner space
  // stays.
  EXPECT_EQ(SanitizeString("\xC2\xA0 x y\t\n"), "x y");
  EXPECT_EQ(SanitizeString("\"\\"), "");
}

}  // namespace
}  // namespace utils
