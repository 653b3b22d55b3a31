/*
 * Handles proxy and registration-token input. ReadProxySettingsFromRequest trims a header value,
 * decodes it from base64 and then as JSON into a ProxySetting. DecryptRegistrationToken
 * hex-decodes a token and decrypts it with a key of fixed length. Error texts drop parsed input or
 * show only a token's length. EncryptProxyFields and encryptCredentials rewrite the user name and
 * password as decimal code points, and SanitizeString strips quote and backslash bytes.
 */
#include "utils/credentials.h"

#include <cstdint>

#include "aes/aes.h"
#include "codec/base64.h"
#include "codec/hex.h"
#include "format/format.h"
#include "json/decode.h"

namespace utils {
namespace {

// Required length of registrationTokenKey in bytes, checked before decryption.
constexpr std::size_t kRegistrationTokenKeySize = 32;
constexpr char32_t kReplacementCharacter = 0xFFFD;

// One decoded character and the number of bytes it took, which callers add to their index.
struct Rune {
  char32_t value;
  std::size_t size;
};

// Decodes the UTF-8 character at the front of `text` as Go's utf8.DecodeRuneInString
// does: anything malformed (overlong, surrogate, out of range, cut short) is one
// replacement character that consumes a single byte.
Rune DecodeRune(std::string_view text) {
  // Callers must pass non-empty text, since byte 0 is read unchecked; every loop here keeps i
  // below the size.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  const auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF && continuation(1)) return {char32_t(b0 & 0x1F) << 6 | (byte(1) & 0x3F), 2};
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // E.g. E0 80 80 fails because 0x80 is below the low bound 0xA0, so only E0 is consumed, as one
    // replacement.
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
    if (continuation(1, low, high) && continuation(2)) {
      return {char32_t(b0 & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F), 3};
    }
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;   // no overlong forms
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    if (continuation(1, low, high) && continuation(2) && continuation(3)) {
      return {char32_t(b0 & 0x07) << 18 | char32_t(byte(1) & 0x3F) << 12 | char32_t(byte(2) & 0x3F) << 6 |
                  (byte(3) & 0x3F),
              4};
    }
  }
  return {kReplacementCharacter, 1};
}

// Unicode white space as Go's unicode.IsSpace defines it.
bool IsSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Trims white space at both ends as Go's strings.TrimSpace does.
std::string_view TrimSpace(std::string_view text) {
  // begin starts past the end and end starts at 0, so empty or all-space text leaves begin >= end
  // and gives an empty view.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Rune r = DecodeRune(text.substr(i));
    if (!IsSpace(r.value)) {
      if (begin == text.size()) begin = i;
      // end follows the last non-space character, so trailing white space is dropped; invalid
      // bytes decode to U+FFFD, which is not space, and are kept.
      end = i + r.size;
    }
    i += r.size;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

// Names a token in error texts without revealing any of it.
std::string MaskToken(std::string_view token) { return format::Sprintf("<redacted, %d chars>", token.size()); }

}  // namespace

base::Error WithoutQuotedInput(const base::Error& error) {
  std::string message = error.Message();
  // Everything from "; last read: " to the end is dropped, taking the quoted input with it.
  if (const auto quoted = message.find("; last read: "); quoted != std::string::npos) message.erase(quoted);
  // "cannot unmarshal number 123 into ..." names the number, which may be a password sent as one.
  constexpr std::string_view kNumber = "unmarshal number";
  if (const auto number = message.find(kNumber); number != std::string::npos) {
    const auto literal = number + kNumber.size();
    const auto into = message.find(" into ", literal);
    // E.g. "cannot unmarshal number 123 into X" becomes "cannot unmarshal number into X" by
    // erasing " 123".
    if (into != std::string::npos) message.erase(literal, into - literal);
  }
  return message == error.Message() ? error : base::Error(message);
}

base::Result<ProxySetting> ReadProxySettingsFromRequest(std::string_view headerValue) {
  ProxySetting setting;
  const std::string_view encoded = TrimSpace(headerValue);
  // A blank or all-space header is not an error; it yields a default ProxySetting.
  if (encoded.empty()) return setting;
  auto decoded = codec::DecodeBase64(encoded);
  if (!decoded) return format::Errorf("failed to decrypt base64 proxy setting with err: %v", decoded.error());
  if (auto status = json::DecodeText(*decoded, setting, "ProxySetting"); !status) {
    return format::Errorf("failed to Unmarshal Proxy Details with err: %v", WithoutQuotedInput(status.error()));
  }
  return setting;
}

base::Result<std::string> DecryptRegistrationToken(std::string_view token, std::string_view registrationTokenKey) {
  auto sealed = codec::DecodeHex(token);
  if (!sealed) {
    return format::Errorf("Failed to decode RegistrationToken : %v with error : %v ", MaskToken(token), sealed.error());
  }
  // Checked after hex decoding, so a malformed token is reported before a wrong key length.
  if (registrationTokenKey.size() != kRegistrationTokenKeySize) {
    const auto wrongKey = format::Errorf("RegistrationTokenKey must be %d bytes, found %d", kRegistrationTokenKeySize,
                                         registrationTokenKey.size());
    return format::Errorf("Failed to Decrypt RegistrationToken : %v with error : %v ", MaskToken(token), wrongKey);
  }
  auto plain = aes::Decrypt(*sealed, registrationTokenKey);
  if (!plain) {
    return format::Errorf("Failed to Decrypt RegistrationToken : %v with error : %v ", MaskToken(token), plain.error());
  }
  return std::move(plain).value();
}

// Only UserName and Password are rewritten; IP, Port and Protocol are copied unchanged, and no
// setting gives std::nullopt.
std::optional<ProxySetting> EncryptProxyFields(const ProxySetting* setting) {
  if (setting == nullptr) return std::nullopt;
  ProxySetting encoded = *setting;
  encoded.UserName = encryptCredentials(setting->UserName);
  encoded.Password = encryptCredentials(setting->Password);
  return encoded;
}

std::string encryptCredentials(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const Rune r = DecodeRune(text.substr(i));
    // Each character becomes its decimal code point followed by 'H', so "ab" becomes "97H98H" and
    // an empty text stays empty; a malformed byte is written as "65533H".
    out += std::to_string(static_cast<std::uint32_t>(r.value));
    out += 'H';
    i += r.size;
  }
  return out;
}

std::string SanitizeString(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    // Removes every double-quote and backslash byte and then trims white space; for example, a
    // quoted a\b with spaces around it becomes ab.
    if (c != '"' && c != '\\') kept += c;
  }
  return std::string(TrimSpace(kept));
}

}  // namespace utils
