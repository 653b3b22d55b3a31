#include "aes/aes.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "format/format.h"

namespace aes {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

const EVP_CIPHER* CipherForKey(std::size_t keySize) {
  switch (keySize) {
    case 16: return EVP_aes_128_gcm();
    case 24: return EVP_aes_192_gcm();
    case 32: return EVP_aes_256_gcm();
    default: return nullptr;
  }
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

base::Error AuthenticationFailed() {
  // OpenSSL queues its reasons; they carry nothing the caller may show, so drop them.
  ERR_clear_error();
  return base::Error("cipher: message authentication failed");
}

// Wipes a buffer that held plaintext before it is released.
void Wipe(std::string& buffer) {
  OPENSSL_cleanse(buffer.data(), buffer.size());
  buffer.clear();
}

}  // namespace

base::Result<std::string> Decrypt(std::string_view ciphertext, std::string_view key) {
  const EVP_CIPHER* cipher = CipherForKey(key.size());
  if (cipher == nullptr) return format::Errorf("crypto/aes: invalid key size %d", key.size());
  if (ciphertext.size() < kNonceSize) return base::Error("ErrCiphertextTooShort");
  if (ciphertext.size() < kNonceSize + kTagSize) return AuthenticationFailed();

  const auto* bytes = reinterpret_cast<const unsigned char*>(ciphertext.data());
  const unsigned char* nonce = bytes;
  const unsigned char* sealed = bytes + kNonceSize;
  const std::size_t sealedSize = ciphertext.size() - kNonceSize - kTagSize;
  const unsigned char* tag = sealed + sealedSize;

  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);  // frees and wipes the key schedule
  if (!ctx) return AuthenticationFailed();
  if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nonce) != 1) {
    return AuthenticationFailed();
  }

  std::string plain(sealedSize, '\0');
  int written = 0;
  if (sealedSize > 0 && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, sealed,
                                          static_cast<int>(sealedSize)) != 1) {
    Wipe(plain);
    return AuthenticationFailed();
  }
  // OpenSSL reads the expected tag through a non-const pointer but does not change it.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          const_cast<unsigned char*>(tag)) != 1) {
    Wipe(plain);
    return AuthenticationFailed();
  }
  int finalWritten = 0;
  // Only a successful final step proves the tag; until then the bytes are untrusted.
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &finalWritten) != 1) {
    Wipe(plain);
    return AuthenticationFailed();
  }
  plain.resize(static_cast<std::size_t>(written + finalWritten));
  return plain;
}

}  // namespace aes
