/*
 * Builds compact JSON text for the logger. JsonWriter appends tokens straight to a string owned by
 * the caller and decides where commas go from a single flag. The escaping helpers copy keys and
 * values, escaping characters and replacing invalid UTF-8 as they go. A caller opens an object,
 * then alternates Key with a value call, then closes it; nothing checks that order.
 */
#include "logger/json_writer.h"

namespace logger {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not valid.
std::size_t utf8Length(std::string_view s, unsigned& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned lead = byte(0);
  std::size_t n;
  unsigned min;
  // Leads C0 and C1 are refused here, since they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, min = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, min = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // For C3 A9, code starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF that an F4 lead can still reach, and UTF-16
  // surrogate halves.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

void appendEscaped(std::string& out, std::string_view text, JsonWriter::Form form) {
  const bool plain = form == JsonWriter::Form::Plain;
  out += '"';
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || (plain && (c == '<' || c == '>' || c == '&'))) {
            appendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      text.remove_prefix(1);
      continue;
    }
    unsigned code = 0;
    const std::size_t n = utf8Length(text, code);
    // Only the bad lead byte is consumed, so the byte after it is examined again as the start of a
    // new sequence.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else if (plain && (code == 0x2028 || code == 0x2029)) {
      appendUnicodeEscape(out, code);
      text.remove_prefix(n);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  out += '"';
}

}  // namespace

// first_ is true for an object with no value yet and for a key awaiting its value, and then no
// comma goes out; BeginObject, Key("a"), Int(1), Key("b") gives {"a":1,"b":
void JsonWriter::separate() {
  if (!first_) out_ += ',';
  first_ = false;
}

void JsonWriter::BeginObject() {
  separate();
  out_ += '{';
  first_ = true;
}

void JsonWriter::EndObject() {
  out_ += '}';
  // The closed object counts as a value of the enclosing one, so the next member there gets its
  // comma.
  first_ = false;
}

void JsonWriter::Key(std::string_view key) {
  separate();
  appendEscaped(out_, key, form_);
  out_ += ':';
  first_ = true;  // the value that follows takes no comma
}

void JsonWriter::String(std::string_view text) {
  separate();
  appendEscaped(out_, text, form_);
}

void JsonWriter::Int(std::int64_t value) {
  separate();
  out_ += std::to_string(value);
}

void JsonWriter::Raw(std::string_view json) {
  separate();
  out_.append(json);
}

void JsonWriter::StringIfSet(std::string_view key, std::string_view text) {
  // An empty text drops the key as well, not only the value.
  if (text.empty()) return;
  Key(key);
  String(text);
}

}  // namespace logger
