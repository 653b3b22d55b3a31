/*
 * Implements the formatter. Append copies literal runs of the format, parses each directive into a
 * Spec and passes it with the next argument to Printer, which writes into the caller's string.
 * Printer dispatches on the argument's kind, recursing through records and lists, then pads by
 * counting UTF-8 characters in what it wrote. Utf8Length is the shared decoder behind precision,
 * width, verb length and Quote.
 */
#include "format/format.h"

#include <charconv>

namespace format {
namespace {

// One parsed directive: %[flags][width][.precision]verb.
struct Spec {
  bool plus = false;
  bool minus = false;
  bool zero = false;
  bool sharp = false;
  bool space = false;
  // -1 means no width. Append sets it only when a digit follows the flags, so the '0' of "%05d" is
  // a flag and 5 is the width.
  int width = -1;
  // -1 means no precision. A '.' with no digits after it gives 0.
  int precision = -1;
  char verb = 0;
};

// 24 bytes hold all 20 digits of the largest uint64, so to_chars always has room.
void AppendUnsigned(std::string& out, std::uint64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out.append(buf, end);
}

}  // namespace

std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  // The lead byte sets the length: below 0x80 gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
  // 11110xxx gives 4. A continuation byte or a byte of 0xF8 and up gives 0.
  std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  std::uint32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c >> 6) != 0x2) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, for example C0 80 decoding to 0, which is below kMin[2] = 0x80. Also
  // rejects values past U+10FFFF and UTF-16 surrogates.
  if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

namespace {

// Holds only a reference to the output string, so one Printer serves a whole Append call.
class Printer {
 public:
  explicit Printer(std::string& out) : out_(out) {}

  // Prints one argument for one directive, padded to the directive's width.
  void Print(const Spec& spec, const Arg& arg) {
    const std::size_t start = out_.size();
    PrintValue(spec, arg, /*depth=*/0);
    // Padding measures from start, so only this argument's text counts toward the width. Zero fill
    // applies only to integer kinds.
    Pad(spec, start, arg.kind() == Arg::Kind::Signed || arg.kind() == Arg::Kind::Unsigned);
  }

  // Go's marker for a verb that does not suit its argument: %!d(string=x).
  void Mismatch(std::string_view verb, const Arg& arg) {
    out_.append("%!").append(verb).push_back('(');
    TypedValue(arg);
    out_.push_back(')');
  }

  // The argument as "type=value", or "<nil>".
  void TypedValue(const Arg& arg) {
    if (arg.kind() == Arg::Kind::Nil) {
      out_.append("<nil>");
      return;
    }
    out_.append(arg.type()).push_back('=');
    Spec plain;
    plain.verb = 'v';
    // A fresh Spec drops the directive's flags, width and precision, so the value inside a marker
    // prints plainly.
    PrintValue(plain, arg, 0);
  }

 private:
  void PrintValue(const Spec& spec, const Arg& arg, int depth) {
    const char verb = spec.verb;
    const std::string_view verb_text(&spec.verb, 1);
    switch (arg.kind()) {
      case Arg::Kind::Text:
        if (verb == 'v' || verb == 's') return AppendText(spec, arg.text());
        // Precision cuts the text before quoting, so %.2q of "abc" gives "ab" in quotes.
        if (verb == 'q') return out_.append(Quote(Truncate(spec, arg.text()))), void();
        return Mismatch(verb_text, arg);
      case Arg::Kind::Signed:
        if (verb == 'v' || verb == 'd') return AppendNumber(spec, arg.signed_value() < 0, arg.signed_value());
        return Mismatch(verb_text, arg);
      case Arg::Kind::Unsigned:
        if (verb == 'v' || verb == 'd') return AppendNumber(spec, false, arg.unsigned_value());
        return Mismatch(verb_text, arg);
      case Arg::Kind::Bool:
        if (verb == 'v' || verb == 't') return out_.append(arg.bool_value() ? "true" : "false"), void();
        return Mismatch(verb_text, arg);
      case Arg::Kind::Error:
        // The error's own Format receives the verb and the plus flag, which is how %+v reaches an
        // error's detailed form.
        if (verb == 'v' || verb == 's') return out_.append(arg.error().Format(verb, spec.plus)), void();
        if (verb == 'q') return out_.append(Quote(arg.error().Message())), void();
        return Mismatch(verb_text, arg);
      case Arg::Kind::Nil:
        if (verb == 'v') return out_.append("<nil>"), void();
        return Mismatch(verb_text, arg);
      case Arg::Kind::Record:
        // Records and lists take any verb and pass it down to each element, so an unsuitable verb
        // shows a marker per field.
        return PrintRecord(spec, arg, depth);
      case Arg::Kind::List:
        return PrintList(spec, arg, depth);
    }
  }

  void PrintRecord(const Spec& spec, const Arg& arg, int depth) {
    // Only a pointer at the top level gets '&'.
    if (arg.is_pointer() && depth == 0) out_.push_back('&');
    out_.push_back('{');
    struct Collector final : Fields {
      Collector(Printer& p, const Spec& s, int d) : printer(p), spec(s), depth(d) {}
      void Add(std::string_view name, const Arg& value) override {
        if (!first) printer.out_.push_back(' ');
        first = false;
        // Nested records get the same spec, so %+v names their fields too.
        if (spec.plus) printer.out_.append(name).push_back(':');
        // Go prints nested pointers as addresses; a record shows its fields instead.
        printer.PrintValue(spec, value, depth + 1);
      }
      Printer& printer;
      const Spec& spec;
      int depth;
      bool first = true;
    } collector(*this, spec, depth);
    arg.describe(collector);
    out_.push_back('}');
  }

  void PrintList(const Spec& spec, const Arg& arg, int depth) {
    out_.push_back('[');
    for (std::size_t i = 0; i < arg.size(); ++i) {
      if (i) out_.push_back(' ');
      PrintValue(spec, arg.at(i), depth + 1);
    }
    out_.push_back(']');
  }

  static std::string_view Truncate(const Spec& spec, std::string_view text) {
    if (spec.precision < 0) return text;
    // Precision counts characters, not bytes.
    std::size_t i = 0;
    for (int n = 0; n < spec.precision && i < text.size(); ++n) {
      const std::size_t length = Utf8Length(text, i);
      // An invalid byte counts as one character.
      i += length ? length : 1;
    }
    return text.substr(0, i);
  }

  void AppendText(const Spec& spec, std::string_view text) { out_.append(Truncate(spec, text)); }

  template <class T>
  void AppendNumber(const Spec& spec, bool negative, T value) {
    if (negative) {
      out_.push_back('-');
      // Negating the lowest int64 overflows; print its magnitude as unsigned.
      AppendUnsigned(out_, static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value));
      return;
    }
    // With %+v the flag asks for field names, not signs.
    if (spec.plus && spec.verb == 'd') out_.push_back('+');
    else if (spec.space) out_.push_back(' ');
    AppendUnsigned(out_, static_cast<std::uint64_t>(value));
  }

  void Pad(const Spec& spec, std::size_t start, bool numeric) {
    if (spec.width < 0) return;
    std::size_t chars = 0;
    // Counting by characters means %5s of "hé" gets three spaces, not two.
    for (std::size_t i = start; i < out_.size();) {
      const std::size_t length = Utf8Length(out_, i);
      i += length ? length : 1;
      ++chars;
    }
    if (chars >= static_cast<std::size_t>(spec.width)) return;
    const std::size_t fill = spec.width - chars;
    if (spec.minus) {
      out_.append(fill, ' ');
    } else if (spec.zero && numeric) {
      // Zeros go after a sign.
      const std::size_t at = (out_.size() > start && (out_[start] == '-' || out_[start] == '+')) ? start + 1 : start;
      // %03d of -5 writes "-5", so chars is 2 and fill is 1; the zero goes in at start + 1, giving
      // "-05".
      out_.insert(at, fill, '0');
    } else {
      out_.insert(start, fill, ' ');
    }
  }

  std::string& out_;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// next indexes the first unused argument. Each directive except %% consumes one, even when it
// prints a mismatch marker.
void Append(std::string& out, std::string_view format, std::span<const Arg> args) {
  Printer printer(out);
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    i = percent + 1;
    Spec spec;
    for (; i < format.size(); ++i) {
      const char c = format[i];
      if (c == '+') spec.plus = true;
      else if (c == '-') spec.minus = true;
      else if (c == '0') spec.zero = true;
      else if (c == '#') spec.sharp = true;
      else if (c == ' ') spec.space = true;
      else break;
    }
    auto number = [&]() {
      int value = 0;
      while (i < format.size() && IsDigit(format[i])) {
        // The value stops growing once it reaches 1000000, so a long run of digits cannot overflow
        // int.
        if (value < 1000000) value = value * 10 + (format[i] - '0');
        ++i;
      }
      return value;
    };
    if (i < format.size() && IsDigit(format[i])) spec.width = number();
    if (i < format.size() && format[i] == '.') {
      ++i;
      spec.precision = number();
    }
    // A '%' at the end, even after flags or a width, has no verb. The marker is written and
    // scanning stops.
    if (i >= format.size()) {
      out.append("%!(NOVERB)");
      break;
    }
    // A verb is one character; a multi-byte one is taken whole for the marker.
    const std::size_t verb_length = std::max<std::size_t>(1, Utf8Length(format, i));
    spec.verb = format[i];
    const std::string_view verb_text = format.substr(i, verb_length);
    i += verb_length;
    if (spec.verb == '%') {
      out.push_back('%');
      continue;
    }
    // next is not advanced, so every later directive also reports MISSING.
    if (next >= args.size()) {
      out.append("%!").append(verb_text).append("(MISSING)");
      continue;
    }
    const Arg& arg = args[next++];
    // A multi-byte verb is never known, even though spec.verb holds only its first byte.
    const bool known = verb_length == 1 && std::string_view("sdvqt").find(spec.verb) != std::string_view::npos;
    if (known) {
      printer.Print(spec, arg);
    } else {
      printer.Mismatch(verb_text, arg);
    }
  }
  // Leftover arguments are listed once at the end as type=value, separated by commas.
  if (next < args.size()) {
    out.append("%!(EXTRA ");
    for (std::size_t k = next; k < args.size(); ++k) {
      if (k > next) out.append(", ");
      printer.TypedValue(args[k]);
    }
    out.push_back(')');
  }
}

std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8Length(text, i);
    // Valid multi-byte characters pass through unescaped. An invalid byte has length 0 and falls
    // through to the per-byte handling below.
    if (length > 1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out.append("\\\""); continue;
      case '\\': out.append("\\\\"); continue;
      case '\a': out.append("\\a"); continue;
      case '\b': out.append("\\b"); continue;
      case '\f': out.append("\\f"); continue;
      case '\n': out.append("\\n"); continue;
      case '\r': out.append("\\r"); continue;
      case '\t': out.append("\\t"); continue;
      case '\v': out.append("\\v"); continue;
      default: break;
    }
    // Printable ASCII stays as it is. Other bytes, including 0x7F and invalid bytes above it,
    // become \x with two lower-case hex digits.
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out.append("\\x").push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace format
