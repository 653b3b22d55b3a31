/*
 * Renders a Value as JSON text in the form Go's encoder writes. Printer walks the value
 * recursively, appending to a string the caller owns, and stops at the first value JSON cannot
 * hold, such as NaN, an infinity or binary data. Render wraps that error in an
 * ErrJSONFailedToSerialize coded error. Indented uses three-space levels and a final newline for
 * Serialize, WriteFile and WriteByteStream, while Marshal passes an empty indent for the compact
 * form. WriteFile hands the text to an atomic file writer, so the old file is replaced only as a
 * whole.
 */
#include "json/encode.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "exception/exception.h"
#include "format/format.h"
#include "fs/atomic_file.h"

namespace json {
namespace {

// One level of indent. Marshal passes an empty indent instead, which turns off all newlines.
constexpr std::string_view kIndent = "   ";
// The umask reduces this mode for a newly created file: 0666 with umask 022 gives 0644.
constexpr mode_t kNewFileMode = 0666;

// Prints a JSON value the way Go's encoder does with HTML escaping on; an
// empty indent gives the compact form.
class Printer {
 public:
  Printer(std::string& out, std::string_view indent) : out_(out), indent_(indent) {}

  // Returns the encoder's error for values JSON cannot hold (NaN, infinities).
  std::optional<base::Error> Print(const Value& value, int depth) {
    switch (value.type()) {
      case Value::value_t::null:
      // The library's discarded marker prints as null, like an ordinary null.
      case Value::value_t::discarded:
        out_.append("null");
        return std::nullopt;
      case Value::value_t::boolean:
        out_.append(value.get<bool>() ? "true" : "false");
        return std::nullopt;
      case Value::value_t::number_integer:
        // Signed and unsigned integers keep their own type, so uint64 max prints as
        // 18446744073709551615 instead of wrapping negative.
        return AppendNumber(value.get<std::int64_t>());
      case Value::value_t::number_unsigned:
        return AppendNumber(value.get<std::uint64_t>());
      case Value::value_t::number_float:
        return AppendFloat(value.get<double>());
      case Value::value_t::string:
        AppendString(value.get_ref<const std::string&>());
        return std::nullopt;
      case Value::value_t::binary:
        // Binary has no JSON form, and this error ends the whole print.
        return base::Error("json: unsupported type: binary");
      case Value::value_t::array:
        return PrintMembers('[', ']', value, depth);
      case Value::value_t::object:
        return PrintMembers('{', '}', value, depth);
    }
    return std::nullopt;
  }

 private:
  std::optional<base::Error> PrintMembers(char open, char close, const Value& value, int depth) {
    out_.push_back(open);
    // Empty containers stay on one line: "{}" and "[]".
    if (value.empty()) {
      out_.push_back(close);
      return std::nullopt;
    }
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Writes a comma before each member but the first, then the newline and indent, so no
      // trailing comma appears.
      if (!first) out_.push_back(',');
      first = false;
      NewLine(depth + 1);
      if (value.is_object()) {
        AppendString(it.key());
        // Compact mode puts no blank after the colon, giving {"count":0}.
        out_.append(indent_.empty() ? ":" : ": ");
      }
      // The first error returns at once and leaves out_ partly written. Render then drops that
      // partial text.
      if (auto error = Print(it.value(), depth + 1)) return error;
    }
    // The closing bracket goes on its own line at the parent's depth.
    NewLine(depth);
    out_.push_back(close);
    return std::nullopt;
  }

  void NewLine(int depth) {
    if (indent_.empty()) return;
    out_.push_back('\n');
    for (int i = 0; i < depth; ++i) out_.append(indent_);
  }

  template <class T>
  std::optional<base::Error> AppendNumber(T number) {
    // 24 characters hold any 64-bit integer: at most 20 digits plus a minus sign.
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    return std::nullopt;
  }

  // Shortest round-trip digits; exponent form only for very small or large magnitudes, as Go writes them.
  std::optional<base::Error> AppendFloat(double number) {
    if (std::isnan(number)) return base::Error("json: unsupported value: NaN");
    if (std::isinf(number)) return base::Error(number > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
    const double magnitude = std::fabs(number);
    // Zero is excluded, so 0 and -0 print in fixed form. The bounds make 0.000001 fixed but 1e-7
    // exponent, and 1e20 fixed but 1e21 exponent.
    const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
    char digits[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // in the chosen format.
    const auto end = std::to_chars(digits, digits + sizeof digits, number,
                                   exponent ? std::chars_format::scientific : std::chars_format::fixed)
                         .ptr;
    std::string text(digits, end);
    // Go writes e-7, not e-07.
    const auto n = text.size();
    // Drops one leading zero of a negative exponent, so "1e-07" becomes "1e-7". Positive exponents
    // only occur from 1e21 upward and already have two digits, as in "1e+21".
    if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') text.erase(n - 2, 1);
    out_.append(text);
    return std::nullopt;
  }

  void AppendString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
      const auto byte = static_cast<unsigned char>(text[i]);
      // ASCII is handled byte by byte; "/" and DEL have no case here and pass through unescaped.
      if (byte < 0x80) {
        switch (byte) {
          case '"': out_.append("\\\""); break;
          case '\\': out_.append("\\\\"); break;
          case '\b': out_.append("\\b"); break;
          case '\f': out_.append("\\f"); break;
          case '\n': out_.append("\\n"); break;
          case '\r': out_.append("\\r"); break;
          case '\t': out_.append("\\t"); break;
          default:
            // Control characters, and the HTML-sensitive "<", ">" and "&" so that the text is safe inside HTML.
            if (byte < 0x20 || byte == '<' || byte == '>' || byte == '&') {
              out_.append("\\u00").push_back(kHex[byte >> 4]);
              out_.push_back(kHex[byte & 0xF]);
            } else {
              out_.push_back(static_cast<char>(byte));
            }
        }
        ++i;
        continue;
      }
      const std::size_t length = format::Utf8Length(text, i);
      if (length == 0) {
        out_.append("\\ufffd");
        ++i;
        continue;
      }
      // U+2028 and U+2029 end lines in JavaScript.
      if (length == 3 && byte == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
        // Masking with 0xFE matches both third bytes, A8 and A9. The last hex digit is that byte's
        // low nibble, 8 or 9.
        out_.append("\\u202").push_back(kHex[static_cast<unsigned char>(text[i + 2]) & 0xF]);
      } else {
        // Any other valid sequence is copied unchanged.
        out_.append(text.substr(i, length));
      }
      i += length;
    }
    out_.push_back('"');
  }

  std::string& out_;
  std::string_view indent_;
};

base::Result<std::string> Render(const Value& value, std::string_view indent) {
  std::string out;
  if (auto error = Printer(out, indent).Print(value, 0)) {
    // The printer's error becomes the inner error of the coded error, where callers can read it
    // back.
    return exception::New("ErrJSONFailedToSerialize", std::move(error));
  }
  return out;
}

base::Result<std::string> Indented(const Value& value) {
  auto text = Render(value, kIndent);
  // Only the indented form ends with a newline; an error passes through unchanged.
  if (text) text->push_back('\n');
  return text;
}

}  // namespace

base::Status Serialize(std::ostream& out, const Value& value) {
  auto text = Indented(value);
  if (!text) return text.error();
  out.write(text->data(), static_cast<std::streamsize>(text->size()));
  // A stream that was already failed, or fails during the write, is reported as a short write
  // under the serialize code.
  if (!out) return exception::New("ErrJSONFailedToSerialize", base::Error("short write"));
  return base::Ok();
}

base::Status WriteFile(const std::string& path, const Value& value) {
  // Checked before rendering, and the error has no inner error.
  if (path.empty()) return exception::New("JSONEmptyFilePath");
  auto text = Indented(value);
  if (!text) return text.error();
  // The writer's message becomes the inner error, such as "open <path>: not a directory".
  if (auto status = fsutil::WriteFileAtomic(path, *text, kNewFileMode); !status) {
    return exception::New("ErrJSONFileCreateError", status.error());
  }
  return base::Ok();
}

base::Result<std::string> WriteByteStream(const Value& value) { return Indented(value); }

base::Result<std::string> Marshal(const Value& value) { return Render(value, ""); }

}  // namespace json
