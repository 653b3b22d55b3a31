/*
 * Table test of DetectContentType; each case names the rule it exercises, and SCOPED_TRACE prints
 * that name when the result differs.
 */
#include "protocol/sniff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace protocol {
namespace {

TEST(DetectContentType, Table) {
  struct Case {
    std::string name, data, want;
  };
  // "ab\x01" has a control byte at offset 2 and is binary. The last case puts the same byte at
  // offset 512, just outside the sniffed window, so it reads as text.
  const std::vector<Case> cases = {
      {"plain text", "Lumarc installed successfully", "text/plain; charset=utf-8"},
      {"JSON has no signature", "{\n   \"name\": \"x\"\n}\n", "text/plain; charset=utf-8"},
      {"HTML after white space, any case", " \r\n<!doctype html><p>", "text/html; charset=utf-8"},
      {"HTML tag needs an end", "<htmlx>", "text/plain; charset=utf-8"},
      {"HTML tag with blank", "<P class=x>", "text/html; charset=utf-8"},
      {"HTML comment", "<!-- c -->", "text/html; charset=utf-8"},
      {"XML", "\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"PDF", "%PDF-1.7", "application/pdf"},
      {"UTF-8 BOM", "\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"PNG", "\x89PNG\r\n\x1A\n....", "image/png"},
      {"gzip", std::string("\x1F\x8B\x08\x00", 4), "application/x-gzip"},
      {"control byte", "ab\x01", "application/octet-stream"},
      {"escape and form feed are text", "a\x1b[0m\x0c", "text/plain; charset=utf-8"},
      {"binary past 512 bytes is not seen", std::string(512, 'a') + '\x01', "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectContentType(c.data), c.want);
  }
}

}  // namespace
}  // namespace protocol
