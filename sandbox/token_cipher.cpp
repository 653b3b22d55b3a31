/*
 * Seals a registration token with AES-256-GCM through OpenSSL's EVP calls and returns lower-case
 * hex. One buffer takes a random 12-byte nonce at the front, then the ciphertext, then the 16-byte
 * tag. An n-byte token therefore yields 2·(28+n) hex characters, 64 for a 4-byte token.
 */
#include "token_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <memory>

#include "format/format.h"

namespace sandbox {
namespace {

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

base::Result<std::string> EncodeHex(const std::string& bytes) {
  // Two characters per byte plus room for the terminating NUL the call writes; a '\0' separator
  // puts nothing between byte pairs.
  std::string hex(bytes.size() * 2 + 1, '\0');
  std::size_t length = 0;
  if (OPENSSL_buf2hexstr_ex(hex.data(), hex.size(), &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size(), '\0') != 1) {
    return base::Error("hex encoding failed");
  }
  hex.resize(length - 1);  // the reported length counts the terminating NUL
  // Lowered so the result is lower-case whatever case the call produced.
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace

base::Result<std::string> EncryptRegistrationToken(std::string_view token, std::string_view key) {
  // The key length is checked before any randomness is drawn; a 31-character key reports "got 31".
  if (key.size() != kKeySize) {
    return format::Errorf("the key must be exactly %d characters, got %d", kKeySize, key.size());
  }
  // GCM ciphertext is as long as the plaintext, so this buffer fits nonce, ciphertext and tag
  // exactly.
  std::string sealed(kNonceSize + token.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  if (RAND_bytes(out, kNonceSize) != 1) return base::Error("no random nonce available");

  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int written = 0;
  int finalWritten = 0;
  const bool sealedOk =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), out) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out + kNonceSize, &written, reinterpret_cast<const unsigned char*>(token.data()),
                        static_cast<int>(token.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out + kNonceSize + written, &finalWritten) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + token.size()) == 1;
  if (!sealedOk) return base::Error("AES-256-GCM encryption failed");
  return EncodeHex(sealed);
}

}  // namespace sandbox
