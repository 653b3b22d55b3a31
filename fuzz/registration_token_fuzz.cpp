// Decrypts arbitrary registration tokens (hex, then AES-256-GCM) and seals
// arbitrary plaintexts the way the platform does: a sealed token must decrypt
// to its plaintext, an altered one must be refused, and no error text may
// show the token or the key.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "token_cipher.h"
#include "utils/credentials.h"

namespace {

// The key of the seed tokens in fuzz/corpus/registration_token.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

// The longest decryption error: longer ones would carry part of the input.
constexpr std::size_t kLongestError = 160;

bool IsHex(std::string_view text) { return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos; }

// Decrypts and checks that neither the token nor the key shows in an error. The hex
// decoder names the first bad character by design, so only texts of hex digits, which
// no fixed word of the errors can imitate, are looked for whole; any other echo shows
// as an error that grows with its input.
void RequireQuietDecrypt(std::string_view token, std::string_view key) {
  auto plain = utils::DecryptRegistrationToken(token, key);
  if (plain) return;
  const std::string& text = plain.error().Message();
  fuzz::Require(text.size() <= kLongestError, "a decryption error grows with its input");
  if (IsHex(token)) fuzz::RequireHidden(token, text, "", "the token shows in a decryption error");
  if (IsHex(key)) fuzz::RequireHidden(key, text, "", "the key shows in a decryption error");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: {  // a token as the agent may send it, under the configured key
      RequireQuietDecrypt(input.ConsumeRemainingBytesAsString(), kKey);
      break;
    }
    case 1: {  // any token under any configured key
      const std::string key = input.ConsumeRandomLengthString(64);
      RequireQuietDecrypt(input.ConsumeRemainingBytesAsString(), key);
      break;
    }
    default: {  // a token sealed as the platform does, then possibly altered in one hex digit
      const std::size_t flip = input.ConsumeIntegral<std::uint16_t>();
      const std::string plain = input.ConsumeRemainingBytesAsString();
      auto sealed = sandbox::EncryptRegistrationToken(plain, kKey);
      fuzz::Require(sealed.ok(), "sealing failed");
      std::string token = *sealed;
      if (flip < token.size()) {
        token[flip] = token[flip] == '0' ? '1' : '0';
        fuzz::Require(!utils::DecryptRegistrationToken(token, kKey).ok(), "an altered token was accepted");
      } else {
        auto opened = utils::DecryptRegistrationToken(token, kKey);
        fuzz::Require(opened.ok() && *opened == plain, "a sealed token does not decrypt to its plaintext");
      }
      break;
    }
  }
  return 0;
}
