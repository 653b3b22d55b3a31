#include "codec/hex.h"

#include <cstdio>

namespace codec {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Go's strconv.IsPrint for the Latin-1 range a byte maps to.
bool IsPrintable(unsigned char c) { return (c >= 0x20 && c <= 0x7e) || (c >= 0xa1 && c != 0xad); }

// Names the byte as Go's %#U does for the rune of the same value.
base::Error InvalidByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  char code[8];
  std::snprintf(code, sizeof code, "U+%04X", u);
  std::string text = std::string("encoding/hex: invalid byte: ") + code;
  if (IsPrintable(u)) {
    text += " '";
    if (u < 0x80) {
      text += c;
    } else {  // the rune as UTF-8
      text += static_cast<char>(0xc0 | u >> 6);
      text += static_cast<char>(0x80 | (u & 0x3f));
    }
    text += "'";
  }
  return base::Error(text);
}

}  // namespace

base::Result<std::string> DecodeHex(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  std::size_t j = 1;
  for (; j < text.size(); j += 2) {
    const int high = HexValue(text[j - 1]);
    const int low = HexValue(text[j]);
    if (high < 0) return InvalidByte(text[j - 1]);
    if (low < 0) return InvalidByte(text[j]);
    out += static_cast<char>(high << 4 | low);
  }
  if (text.size() % 2 == 1) {
    // A bad last byte is the earlier fault, so it wins over the length.
    if (HexValue(text[j - 1]) < 0) return InvalidByte(text[j - 1]);
    return base::Error("encoding/hex: odd length hex string");
  }
  return out;
}

}  // namespace codec
