#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace codec {

// Decodes hexadecimal text (digits, a-f and A-F, two per byte). Fails with
// "encoding/hex: invalid byte: U+0067 'g'" for the first bad byte, or with
// "encoding/hex: odd length hex string" when all bytes are digits but one is left over.
base::Result<std::string> DecodeHex(std::string_view text);

}  // namespace codec
