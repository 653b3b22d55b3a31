/*
 * Escapes a string for XML character data while repairing its UTF-8. EscapeXMLText walks the input
 * one sequence at a time, using DecodeRune to find each code point and IsXMLCharacter to drop
 * those that XML forbids. Characters that pass are copied as their original bytes.
 */
#include "model/xml_text.h"

#include <cstdint>

namespace model {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes one UTF-8 sequence at the start of `s`. Returns its length, or 0
// when the sequence is malformed (truncated, overlong, a surrogate or above
// U+10FFFF); a malformed sequence is then replaced byte by byte.
std::size_t DecodeRune(std::string_view s, std::uint32_t& rune) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto continuation = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char lead = b(0);
  if (lead < 0x80) {
    rune = lead;
    return 1;
  }
  std::size_t length = 0;
  std::uint32_t min = 0;
  // The lead byte sets the length and the smallest code point that length may encode; a stray
  // continuation byte or a lead above 0xF7 returns 0.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, rune = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, rune = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, rune = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(i)) return 0;
    rune = (rune << 6) | (b(i) & 0x3F);
  }
  // E.g. the bytes C0 AF give rune 0x2F, which is below the minimum 0x80, so the overlong form is
  // rejected.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return length;
}

bool IsXMLCharacter(std::uint32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) ||
         (r >= 0x10000 && r <= 0x10FFFF);
}

}  // namespace

std::string EscapeXMLText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::uint32_t rune = 0;
    const std::size_t length = DecodeRune(text, rune);
    // Only the first byte is replaced and skipped, and the following bytes are decoded afresh, so
    // a two-byte cut-short sequence gives two replacements.
    if (length == 0) {
      out.append(kReplacement);
      text.remove_prefix(1);
      continue;
    }
    switch (rune) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&#34;"); break;
      case '\'': out.append("&#39;"); break;
      case '\t': out.append("&#x9;"); break;
      case '\n': out.append("&#xA;"); break;
      case '\r': out.append("&#xD;"); break;
      default:
        // Reached by every character except the eight escaped above; controls such as 0x01, and
        // U+FFFE, become U+FFFD.
        if (IsXMLCharacter(rune)) {
          out.append(text.substr(0, length));
        } else {
          out.append(kReplacement);
        }
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace model
