/*
 * Decodes and encodes standard padded base64. Decoder keeps a read position over the input and
 * fills the output one four-symbol quantum at a time; each quantum appends its bytes, ends the
 * input at padding, or reports the byte offset that broke the rules. An error ends decoding and
 * drops everything decoded so far. Encoding keeps no state and writes whole quanta, padding the
 * last one.
 */
#include "codec/base64.h"

#include <array>
#include <cstdint>
#include <optional>

namespace codec {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;
constexpr char kPad = '=';

// Maps each alphabet character to its index and every other byte to kInvalid, so '=', CR and LF
// fall through to the checks in DecodeQuantum.
constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecode = MakeDecodeTable();

base::Error CorruptInput(std::size_t offset) {
  return base::Error("illegal base64 data at input byte " + std::to_string(offset));
}

// Walks the input one quantum of four symbols at a time, reporting errors at
// the same offsets as Go's strict standard decoder.
class Decoder {
 public:
  Decoder(std::string_view src, LineBreaks lineBreaks) : src_(src), skipLineBreaks_(lineBreaks == LineBreaks::Skip) {}

  base::Result<std::string> Run() {
    std::string out;
    out.reserve(src_.size() / 4 * 3);
    while (si_ < src_.size()) {
      if (auto failure = DecodeQuantum(out)) return *failure;
    }
    return out;
  }

 private:
  bool IsSkipped(char c) const { return skipLineBreaks_ && (c == '\r' || c == '\n'); }
  void SkipLineBreaks() {
    while (si_ < src_.size() && IsSkipped(src_[si_])) ++si_;
  }

  std::optional<base::Error> DecodeQuantum(std::string& out) {
    std::array<std::uint8_t, 4> symbols{};
    std::size_t count = 4;
    std::optional<base::Error> trailing;
    for (std::size_t j = 0; j < 4;) {
      if (si_ == src_.size()) {
        if (j == 0) return std::nullopt;
        // The offset points at the start of the short quantum: "YQ" ends with j at 2 and si_ at 2,
        // giving offset 0.
        return CorruptInput(si_ - j);  // padding is required, so a short quantum is corrupt
      }
      const char in = src_[si_++];
      const std::uint8_t symbol = kDecode[static_cast<unsigned char>(in)];
      if (symbol != kInvalid) {
        symbols[j++] = symbol;
        continue;
      }
      if (IsSkipped(in)) continue;
      // A non-alphabet byte, or a pad before two symbols are read, is reported at its own offset,
      // e.g. 1 for "Y===".
      if (in != kPad || j < 2) return CorruptInput(si_ - 1);
      if (j == 2) {  // "==" expected; the first "=" is consumed
        SkipLineBreaks();
        // A single pad after two symbols, as in "YQ=", ends the text one pad short and is reported
        // at the input's length, 3.
        if (si_ == src_.size()) return CorruptInput(src_.size());
        if (src_[si_] != kPad) return CorruptInput(si_ - 1);
        ++si_;
      }
      SkipLineBreaks();
      // A byte left after the padding fails, but only after this quantum's bits are checked, so a
      // bad padded quantum reports first.
      if (si_ < src_.size()) trailing = CorruptInput(si_);
      count = j;
      break;
    }

    // Packs the four 6-bit symbols into 24 bits; slots after the padding stay zero from the
    // array's initialisation.
    const std::uint32_t value = std::uint32_t{symbols[0]} << 18 | std::uint32_t{symbols[1]} << 12 |
                                std::uint32_t{symbols[2]} << 6 | std::uint32_t{symbols[3]};
    const char bytes[3] = {static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value)};
    // Unused low bits of a padded quantum must be zero, so each text has one decoding.
    if (count == 3 && bytes[2] != 0) return CorruptInput(si_ - 1);
    // For "YR==" the second byte is 16, not 0; si_ is 4 after the pads, so the offset is 2.
    if (count == 2 && (bytes[1] != 0 || bytes[2] != 0)) return CorruptInput(si_ - 2);
    out.append(bytes, count - 1);
    return trailing;
  }

  std::string_view src_;
  bool skipLineBreaks_;
  std::size_t si_ = 0;
};

}  // namespace

base::Result<std::string> DecodeBase64(std::string_view text, LineBreaks lineBreaks) {
  return Decoder(text, lineBreaks).Run();
}

std::string EncodeBase64(std::string_view data) {
  std::string out;
  // Rounds up to whole quanta, e.g. 4 bytes need 8 symbols.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{static_cast<unsigned char>(data[i])} << 16 |
                            std::uint32_t{static_cast<unsigned char>(data[i + 1])} << 8 |
                            std::uint32_t{static_cast<unsigned char>(data[i + 2])};
    out += kAlphabet[v >> 18 & 0x3f];
    out += kAlphabet[v >> 12 & 0x3f];
    out += kAlphabet[v >> 6 & 0x3f];
    out += kAlphabet[v & 0x3f];
  }
  const std::size_t rest = data.size() - i;
  if (rest == 0) return out;
  std::uint32_t v = std::uint32_t{static_cast<unsigned char>(data[i])} << 16;
  if (rest == 2) v |= std::uint32_t{static_cast<unsigned char>(data[i + 1])} << 8;
  out += kAlphabet[v >> 18 & 0x3f];
  out += kAlphabet[v >> 12 & 0x3f];
  // One leftover byte gives two symbols and two pads, two leftover bytes give three symbols and
  // one pad: "f" gives "Zg==" and "fo" gives "Zm8=".
  out += rest == 2 ? kAlphabet[v >> 6 & 0x3f] : kPad;
  out += kPad;
  return out;
}

}  // namespace codec
