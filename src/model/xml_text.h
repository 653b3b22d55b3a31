#pragma once

#include <string>
#include <string_view>

namespace model {

// Escapes text as XML character data: & < > " ' become entities, tab, line
// feed and carriage return character references, and every byte sequence that
// is not valid UTF-8 or not an XML character becomes U+FFFD.
std::string EscapeXMLText(std::string_view text);

}  // namespace model
