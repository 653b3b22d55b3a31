/*
 * Guesses a media type from at most the first 512 bytes of a body. DetectContentType tries checks
 * in a fixed order, and the first match wins. It first looks for the HTML tag signatures and the
 * XML prologue after any leading white space. It then tries the fixed prefixes in kExact on the
 * untrimmed bytes. Last, it scans for binary control bytes to choose between octet-stream and
 * UTF-8 plain text, so any signature beats that scan.
 */
#include "protocol/sniff.h"

#include <array>

namespace protocol {
namespace {

constexpr std::size_t kSniffLength = 512;

bool IsWhitespace(char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// A tag-terminating byte ends an HTML signature.
bool IsTagEnd(char c) { return c == ' ' || c == '>'; }

// The HTML signatures after leading white space, matched ignoring ASCII case.
constexpr std::array<std::string_view, 17> kHtmlTags = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR",  "<P",   "<!--"};

struct Exact {
  std::string_view prefix;
  std::string_view type;
};
constexpr std::array<Exact, 9> kExact = {{
    {"%PDF-", "application/pdf"},
    {"%!PS-Adobe-", "application/postscript"},
    {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {"\x89PNG\x0D\x0A\x1A\x0A", "image/png"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {std::string_view("\x1F\x8B\x08", 3), "application/x-gzip"},
    {std::string_view("PK\x03\x04", 4), "application/zip"},
}};

bool MatchesHtmlTag(std::string_view data, std::string_view tag) {
  // The +1 demands a byte after the tag, which must be a space or '>'. For example, "<htmlx>"
  // matches "<HTML" for five bytes, then fails on 'x'.
  if (data.size() < tag.size() + 1) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    char c = data[i];
    // Clearing bit 0x20 folds a lower-case ASCII letter to upper case. Only the tag's letter
    // positions are folded, so '!', '-' and the space in "<!DOCTYPE HTML" compare exactly.
    if (tag[i] >= 'A' && tag[i] <= 'Z') c = static_cast<char>(c & 0xDF);
    if (c != tag[i]) return false;
  }
  return IsTagEnd(data[tag.size()]);
}

// WHATWG "binary data bytes": control bytes that never occur in text.
bool IsBinaryByte(unsigned char c) {
  // Tab, line feed, form feed, carriage return and escape (0x1B) fall in the gaps between these
  // ranges and count as text.
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string_view DetectContentType(std::string_view data) {
  // Bytes past offset 512 are never examined, so a control byte at offset 512 still yields plain
  // text.
  data = data.substr(0, kSniffLength);
  std::string_view trimmed = data;
  while (!trimmed.empty() && IsWhitespace(trimmed.front())) trimmed.remove_prefix(1);
  for (std::string_view tag : kHtmlTags) {
    if (MatchesHtmlTag(trimmed, tag)) return "text/html; charset=utf-8";
  }
  if (trimmed.starts_with("<?xml")) return "text/xml; charset=utf-8";
  for (const auto& [prefix, type] : kExact) {
    if (data.starts_with(prefix)) return type;
  }
  for (char c : data) {
    if (IsBinaryByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace protocol
