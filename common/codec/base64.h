#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

// Strict codecs for the texts that arrive in request headers and bodies.
namespace codec {

// Whether CR and LF inside a base64 text are skipped or are illegal bytes.
enum class LineBreaks { Reject, Skip };

// Decodes standard base64 (RFC 4648 alphabet, "=" padding required). Any other
// byte, missing or misplaced padding, data after the padding and non-zero
// unused bits fail with "illegal base64 data at input byte N", N counted from 0.
base::Result<std::string> DecodeBase64(std::string_view text, LineBreaks lineBreaks = LineBreaks::Reject);

// Encodes bytes as standard base64 with "=" padding and no line breaks.
std::string EncodeBase64(std::string_view data);

}  // namespace codec
