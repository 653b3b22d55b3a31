#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "protocol/message.h"
#include "protocol/stream.h"

namespace protocol {

// The most bytes the request line and header block may take together, final empty line included.
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// The most bytes a request body may decode to.
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

// Reads and parses one HTTP/1.0 or HTTP/1.1 request, pulling 4096 bytes at a
// time and leaving whatever follows the request unread or ignored. Fills
// Path, Headers (canonical names), Body and HasBody. Framing that two parsers
// could read differently (Content-Length with chunked coding, conflicting or
// malformed lengths, codings other than one "chunked", folded lines, bare CR
// or LF, NUL) is rejected, never guessed at. Fails with "EOF" on empty input,
// "unexpected EOF" on a truncated request, and a short text otherwise.
base::Result<Request> ReadRequest(Reader& input);

// Parses one request held in memory, as ReadRequest does; a fuzzing entry point.
base::Result<Request> ParseRequest(std::string_view bytes);

}  // namespace protocol
