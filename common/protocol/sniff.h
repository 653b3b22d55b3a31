#pragma once

#include <string_view>

namespace protocol {

// Guesses a body's media type from its first 512 bytes, following the WHATWG
// sniffing rules for a subset of types: HTML, XML, PDF, PostScript, the UTF-8 BOM,
// PNG, GIF, JPEG, gzip and zip; otherwise "text/plain; charset=utf-8" when no
// binary control byte occurs, else "application/octet-stream". JSON has no
// signature and sniffs as plain text.
std::string_view DetectContentType(std::string_view data);

}  // namespace protocol
