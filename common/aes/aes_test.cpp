/*
 * Tests Decrypt against known AES-256-GCM vectors, against data sealed here through libcrypto
 * linked directly, and against a table of bad inputs, each failure checked by its exact error
 * text.
 */
#include "aes/aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "codec/hex.h"

namespace aes {
namespace {

std::string Hex(std::string_view text) { return codec::DecodeHex(text).value(); }

// Seals `plain` the way the platform does: nonce, ciphertext, tag.
std::string Seal(std::string_view plain, std::string_view key, std::string_view nonce) {
  // Any size other than 16 or 24 picks the 256-bit cipher; the tests pass only 16, 24 or 32.
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_gcm() : key.size() == 24 ? EVP_aes_192_gcm() : EVP_aes_256_gcm();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(nonce.data()));
  // The buffer holds the ciphertext, as long as the plaintext, followed by the 16-byte tag written
  // at offset plain.size().
  std::string sealed(plain.size() + 16, '\0');
  int n = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(sealed.data()), &n,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(sealed.data()) + n, &n);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + plain.size());
  EVP_CIPHER_CTX_free(ctx);
  // Puts the nonce in front, giving the nonce, ciphertext, tag layout Decrypt expects.
  return std::string(nonce).append(sealed);
}

// Twelve characters, the nonce length Decrypt splits off.
const std::string kNonce = "0123456789ab";

TEST(Decrypt, OpensPublishedGcmVectors) {
  const std::string zeroKey(32, '\0');
  const std::string zeroNonce(12, '\0');
  // The published AES-256-GCM cases without additional data: empty and one zero block.
  auto empty = Decrypt(zeroNonce + Hex("530f8afbc74536b9a963b4f1c4cb738b"), zeroKey);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(*empty, "");
  auto block = Decrypt(zeroNonce + Hex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"), zeroKey);
  ASSERT_TRUE(block) << block.error().Message();
  EXPECT_EQ(*block, std::string(16, '\0'));
}

TEST(Decrypt, OpensWhatWasSealedWithEveryKeyLength) {
  for (std::size_t keySize : {16, 24, 32}) {
    SCOPED_TRACE(keySize);
    const std::string key(keySize, 'k');
    auto plain = Decrypt(Seal("registration-token", key, kNonce), key);
    ASSERT_TRUE(plain) << plain.error().Message();
    EXPECT_EQ(*plain, "registration-token");
  }
}

TEST(Decrypt, RefusesBadInput) {
  const std::string key(32, 'k');
  const std::string sealed = Seal("registration-token", key, kNonce);
  // Flips the lowest bit of one byte: index 0 lies in the nonce, 12 is the first ciphertext byte
  // and the last index lies in the tag.
  auto flipped = [&](std::size_t at) {
    std::string copy = sealed;
    copy[at] ^= 0x01;
    return copy;
  };
  struct Case {
    std::string name, data, key, error;
  };
  // Sealing the 18-byte token gives 46 bytes; the 27-byte case is one short of nonce plus tag, and
  // the truncated one is 45 bytes, so Decrypt reads a tag starting one byte early and fails at the
  // final step.
  const std::vector<Case> cases = {
      {"key of 10 bytes", sealed, std::string(10, 'k'), "crypto/aes: invalid key size 10"},
      {"empty key", sealed, "", "crypto/aes: invalid key size 0"},
      {"shorter than the nonce", std::string(11, 'n'), key, "ErrCiphertextTooShort"},
      {"empty data", "", key, "ErrCiphertextTooShort"},
      {"nonce without tag", std::string(27, 'n'), key, "cipher: message authentication failed"},
      {"altered nonce", flipped(0), key, "cipher: message authentication failed"},
      {"altered ciphertext", flipped(12), key, "cipher: message authentication failed"},
      {"altered tag", flipped(sealed.size() - 1), key, "cipher: message authentication failed"},
      {"wrong key", sealed, std::string(32, 'K'), "cipher: message authentication failed"},
      {"truncated tag", sealed.substr(0, sealed.size() - 1), key, "cipher: message authentication failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = Decrypt(c.data, c.key);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().Message(), c.error);
  }
}

}  // namespace
}  // namespace aes
