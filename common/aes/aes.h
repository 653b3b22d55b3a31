#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

// Authenticated decryption of the secrets the agent hands over.
namespace aes {

// Decrypts AES-GCM data laid out as a 12-byte nonce, the ciphertext and a
// 16-byte tag, without additional data. The key must be 16, 24 or 32 bytes
// ("crypto/aes: invalid key size N"); data shorter than the nonce fails with
// "ErrCiphertextTooShort"; a wrong key or altered byte fails with
// "cipher: message authentication failed". No plaintext leaves on failure.
base::Result<std::string> Decrypt(std::string_view ciphertext, std::string_view key);

}  // namespace aes
