/*
 * Decrypts AES-GCM data with libcrypto functions bound at run time instead of linked. Crypto holds
 * the bound function pointers; GetCrypto loads them once through LoadCrypto and keeps the result,
 * success or error, for every later call. Decrypt checks sizes first, then splits the input into
 * nonce, ciphertext and tag. It runs libcrypto's decrypt steps in the order the cipher needs, and
 * turns every libcrypto failure into one authentication error after wiping any partial plaintext.
 */
#include "aes/aes.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "base/shared_library.h"
#include "format/format.h"

namespace aes {
namespace {

// The input starts with a 12-byte nonce and ends with a 16-byte tag; everything between is
// ciphertext.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// The libcrypto functions decryption calls. libcrypto is opened at the first
// decryption, so that runs which decrypt nothing do not load it at start-up.
struct Crypto {
  decltype(&EVP_aes_128_gcm) aes_128_gcm = nullptr;
  decltype(&EVP_aes_192_gcm) aes_192_gcm = nullptr;
  decltype(&EVP_aes_256_gcm) aes_256_gcm = nullptr;
  decltype(&EVP_CIPHER_CTX_new) ctx_new = nullptr;
  decltype(&EVP_CIPHER_CTX_free) ctx_free = nullptr;
  decltype(&EVP_CIPHER_CTX_ctrl) ctx_ctrl = nullptr;
  decltype(&EVP_DecryptInit_ex) decrypt_init = nullptr;
  decltype(&EVP_DecryptUpdate) decrypt_update = nullptr;
  decltype(&EVP_DecryptFinal_ex) decrypt_final = nullptr;
  decltype(&ERR_clear_error) clear_error = nullptr;
  decltype(&OPENSSL_cleanse) cleanse = nullptr;
};

base::Result<Crypto> LoadCrypto() {
  auto library = base::SharedLibrary::Open("libcrypto.so.3");
  if (!library) return library.error();
  Crypto crypto;
  // All the Bind calls run while the list is built, before the loop; the loop then returns the
  // first failure in list order.
  for (const base::Status& bound : {
           library->Bind(crypto.aes_128_gcm, "EVP_aes_128_gcm"),
           library->Bind(crypto.aes_192_gcm, "EVP_aes_192_gcm"),
           library->Bind(crypto.aes_256_gcm, "EVP_aes_256_gcm"),
           library->Bind(crypto.ctx_new, "EVP_CIPHER_CTX_new"),
           library->Bind(crypto.ctx_free, "EVP_CIPHER_CTX_free"),
           library->Bind(crypto.ctx_ctrl, "EVP_CIPHER_CTX_ctrl"),
           library->Bind(crypto.decrypt_init, "EVP_DecryptInit_ex"),
           library->Bind(crypto.decrypt_update, "EVP_DecryptUpdate"),
           library->Bind(crypto.decrypt_final, "EVP_DecryptFinal_ex"),
           library->Bind(crypto.clear_error, "ERR_clear_error"),
           library->Bind(crypto.cleanse, "OPENSSL_cleanse")}) {
    if (!bound) return bound.error();
  }
  return crypto;
}

// Returns libcrypto's functions, loaded on the first call.
const base::Result<Crypto>& GetCrypto() {
  // A function-local static is initialised once even with concurrent callers, so a failed load is
  // also kept and never retried.
  static const base::Result<Crypto> loaded = LoadCrypto();
  return loaded;
}

const EVP_CIPHER* CipherForKey(const Crypto& crypto, std::size_t keySize) {
  switch (keySize) {
    case 16: return crypto.aes_128_gcm();
    case 24: return crypto.aes_192_gcm();
    case 32: return crypto.aes_256_gcm();
    default: return nullptr;
  }
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(Crypto::ctx_free)>;

base::Error AuthenticationFailed(const Crypto& crypto) {
  // OpenSSL queues its reasons; they carry nothing the caller may show, so drop them.
  crypto.clear_error();
  // Every failure after the size checks yields this same text, so the caller cannot tell a wrong
  // key from altered data.
  return base::Error("cipher: message authentication failed");
}

// Wipes a buffer that held plaintext before it is released.
void Wipe(const Crypto& crypto, std::string& buffer) {
  // OPENSSL_cleanse overwrites the bytes in a way the compiler may not drop as a dead store; clear
  // then empties the string.
  crypto.cleanse(buffer.data(), buffer.size());
  buffer.clear();
}

}  // namespace

base::Result<std::string> Decrypt(std::string_view ciphertext, std::string_view key) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
    return format::Errorf("crypto/aes: invalid key size %d", key.size());
  }
  // Both size checks come before the load, so these errors are returned even where libcrypto
  // cannot be opened.
  if (ciphertext.size() < kNonceSize) return base::Error("ErrCiphertextTooShort");
  const auto& loaded = GetCrypto();
  if (!loaded) return loaded.error();
  const Crypto& crypto = *loaded;
  // From 12 to 27 bytes there is a nonce but no room for a tag, e.g. 27 bytes gives the
  // authentication error.
  if (ciphertext.size() < kNonceSize + kTagSize) return AuthenticationFailed(crypto);

  const auto* bytes = reinterpret_cast<const unsigned char*>(ciphertext.data());
  const unsigned char* nonce = bytes;
  const unsigned char* sealed = bytes + kNonceSize;
  // For 46 bytes of input: nonce at 0, 18 ciphertext bytes from 12, tag from 30.
  const std::size_t sealedSize = ciphertext.size() - kNonceSize - kTagSize;
  const unsigned char* tag = sealed + sealedSize;

  CipherContext ctx(crypto.ctx_new(), crypto.ctx_free);  // frees and wipes the key schedule
  if (!ctx) return AuthenticationFailed(crypto);
  // Init runs twice: first with the cipher alone so the IV length can be set to 12, then with key
  // and nonce, which must come after that setting.
  if (crypto.decrypt_init(ctx.get(), CipherForKey(crypto, key.size()), nullptr, nullptr, nullptr) != 1 ||
      crypto.ctx_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      crypto.decrypt_init(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nonce) !=
          1) {
    return AuthenticationFailed(crypto);
  }

  std::string plain(sealedSize, '\0');
  int written = 0;
  // Empty plaintext skips the update step; written then stays 0.
  if (sealedSize > 0 && crypto.decrypt_update(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, sealed,
                                          static_cast<int>(sealedSize)) != 1) {
    Wipe(crypto, plain);
    return AuthenticationFailed(crypto);
  }
  // OpenSSL reads the expected tag through a non-const pointer but does not change it.
  if (crypto.ctx_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          const_cast<unsigned char*>(tag)) != 1) {
    Wipe(crypto, plain);
    return AuthenticationFailed(crypto);
  }
  int finalWritten = 0;
  // Only a successful final step proves the tag; until then the bytes are untrusted.
  if (crypto.decrypt_final(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &finalWritten) != 1) {
    Wipe(crypto, plain);
    return AuthenticationFailed(crypto);
  }
  // The final length is what the update and final steps reported writing, not the size reserved
  // earlier.
  plain.resize(static_cast<std::size_t>(written + finalWritten));
  return plain;
}

}  // namespace aes
