#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace sandbox {

// Encrypts a registration token the way the platform hands it to the agent:
// AES-256-GCM under `key` (exactly 32 characters, its bytes are the key), laid
// out as random 12-byte nonce || ciphertext || 16-byte tag, in lower-case hex.
base::Result<std::string> EncryptRegistrationToken(std::string_view token, std::string_view key);

}  // namespace sandbox
