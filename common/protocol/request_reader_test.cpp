/*
 * Tests ReadRequest and ParseRequest by feeding the same bytes three ways: whole in memory, and
 * through a reader that passes them on one or seven bytes per call. Each way must reach the same
 * outcome, so a parser state that breaks on a split CR LF, chunk size or header name shows up as a
 * failed case. Table-driven cases cover accepted framing, rejected or ambiguous framing with exact
 * error texts, the inclusive size limits, and bounded buffering of endless lines. Further tests
 * cover not reading past a complete request, passing reader errors through, and a seeded random
 * mutation run meant for sanitizer builds.
 */
#include "protocol/request_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace protocol {
namespace {

// Serves its bytes a few at a time, to drive the parser through partial input.
class TrickleReader final : public Reader {
 public:
  // The step caps every read below what the caller asks for, so a request that fits one 4096-byte
  // pull still arrives in many pieces.
  TrickleReader(std::string data, std::size_t step) : data_(std::move(data)), step_(step) {}
  base::Result<std::size_t> Read(char* buffer, std::size_t size) override {
    // Once every byte is served the remaining count is zero, so each later call returns 0; the
    // truncation cases expect that to surface as "unexpected EOF".
    const std::size_t n = std::min({size, step_, data_.size() - offset_});
    data_.copy(buffer, n, offset_);
    offset_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t step_;
  std::size_t offset_ = 0;
};

// Serves its bytes, then fails: a read past them would wait for input that never comes.
class NoMoreInputReader final : public Reader {
 public:
  explicit NoMoreInputReader(std::string data) : data_(std::move(data)) {}
  base::Result<std::size_t> Read(char* buffer, std::size_t size) override {
    // Failing instead of returning 0 turns any read after the last request byte into an error,
    // which is how StopsReadingAtTheEndOfTheRequest detects a parser that asks for more input than
    // the request holds.
    if (offset_ == data_.size()) return base::Error("read past the request");
    // There is no step here, so the whole remainder can come back in a single call.
    const std::size_t n = std::min(size, data_.size() - offset_);
    data_.copy(buffer, n, offset_);
    offset_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t offset_ = 0;
};

// Builds the expected Headers from name and value-list pairs in the order given, for direct
// comparison with what the parser produced.
Headers MakeHeaders(const std::vector<std::pair<std::string, std::vector<std::string>>>& entries) {
  Headers headers;
  for (const auto& [key, values] : entries) headers.SetKeyValues(key, values);
  return headers;
}

// Parses the input whole, byte by byte and in 7-byte pieces; all three must agree.
std::vector<base::Result<Request>> ParseAllWays(const std::string& input) {
  // Index 0 holds the in-memory parse, then the one-byte and seven-byte reads; callers check each
  // entry against one shared expectation.
  std::vector<base::Result<Request>> results;
  results.push_back(ParseRequest(input));
  // A step of 1 splits between every CR and LF and inside every token; 7 puts boundaries at uneven
  // offsets that do not line up with field or chunk edges.
  for (std::size_t step : {1, 7}) {
    TrickleReader reader(input, step);
    results.push_back(ReadRequest(reader));
  }
  return results;
}

// Request line and header block of a chunked POST ending at its empty line, so each case appends
// only the chunk data, trailer and anything after it.
const std::string kChunkedPost = "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(ReadRequest, AcceptsWellFramedRequests) {
  struct Case {
    std::string name;
    std::string input;
    std::string path;
    Headers headers;
    std::string body;
    bool hasBody;
  };
  // Bytes past the framed end ("EXTRA", "GARBAGE", "body bytes") never reach Body, a chunk trailer
  // line is not merged into Headers, and a zero Content-Length yields HasBody false just as a
  // request without framing does.
  const std::vector<Case> cases = {
      {"content length body, following bytes ignored",
       "POST /provkit/installLumarc HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhelloEXTRA", "/provkit/installLumarc",
       MakeHeaders({{"Host", {"x"}}, {"Content-Length", {"5"}}}), "hello", true},
      {"chunked body with extension, trailer not a header",
       kChunkedPost + "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\nGARBAGE", "/p",
       MakeHeaders({{"Transfer-Encoding", {"chunked"}}}), "hello world", true},
      {"chunked coding name in any case", "POST /p HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "/p", MakeHeaders({{"Transfer-Encoding", {"Chunked"}}}), "abc", true},
      {"HTTP/1.0 without Host", "GET /a HTTP/1.0\r\n\r\n", "/a", Headers(), "", false},
      {"no framing: bytes after the header block are not a body",
       "GET /a HTTP/1.1\r\nX-Request-Id: 42\r\n\r\nbody bytes", "/a", MakeHeaders({{"X-Request-Id", {"42"}}}), "", false},
      {"names canonical, values trimmed, repeats in order",
       "GET / HTTP/1.1\r\nx-request-ID: 42\r\nvelvane-platform-agent-service-url: \t http://u \t\r\nX-Multi: a\r\n"
       "x-multi: b\r\nX-Empty:\r\n\r\n",
       "/",
       MakeHeaders({{"X-Request-Id", {"42"}},
                    {"Velvane-Platform-Agent-Service-Url", {"http://u"}},
                    {"X-Multi", {"a", "b"}},
                    {"X-Empty", {""}}}),
       "", false},
      {"zero content length", "POST /p HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "/p",
       MakeHeaders({{"Content-Length", {"0"}}}), "", false},
      {"identical repeated lengths", "POST /p HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", "/p",
       MakeHeaders({{"Content-Length", {"3", "3"}}}), "abc", true},
      {"query and escapes kept in the path", "GET /p%20q?x=1&y=%41 HTTP/1.1\r\n\r\n", "/p%20q?x=1&y=%41", Headers(), "",
       false},
      {"any method", "FROB /p HTTP/1.1\r\n\r\n", "/p", Headers(), "", false},
      {"UTF-8 in a value", "GET / HTTP/1.1\r\nX-Name: caf\xc3\xa9\r\n\r\n", "/",
       MakeHeaders({{"X-Name", {"caf\xc3\xa9"}}}), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& got : ParseAllWays(c.input)) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(got->Path, c.path);
      EXPECT_EQ(got->Headers, c.headers);
      EXPECT_EQ(got->Body, c.body);
      EXPECT_EQ(got->HasBody, c.hasBody);
      // The reader fills only the parsed fields; routing data and the transaction ID stay at their
      // defaults.
      EXPECT_TRUE(got->Params.empty());
      EXPECT_TRUE(got->PathParams.empty());
      EXPECT_EQ(got->Route, nullptr);
      EXPECT_EQ(got->TransactionID, "");
    }
  }
}

TEST(ReadRequest, RejectsMalformedAndAmbiguousInput) {
  struct Case {
    std::string name;
    std::string input;
    std::string error;
  };
  // Most error cases share this request line and add one faulty header line after it.
  const std::string get = "GET / HTTP/1.1\r\n";
  // The texts pin down which check fires first. With Content-Length and chunked coding together,
  // the error names whichever field comes second. A value list such as "3, 3" fails as invalid
  // rather than conflicting, and a blank inside the target makes the version check fail. Length
  // 1048577 is kMaxBodyBytes plus one, and it fails on the header value alone, since no body bytes
  // follow yet the error is not "unexpected EOF". The chunked case sums 0x80000 and 0x80001 to the
  // same 1048577.
  const std::vector<Case> cases = {
      {"empty input", "", "EOF"},
      {"header block cut short", get + "Host: x\r\n", "unexpected EOF"},
      {"content length beyond the input", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "unexpected EOF"},
      {"chunk cut short", kChunkedPost + "5\r\nhel", "unexpected EOF"},
      {"last chunk missing", kChunkedPost + "5\r\nhello\r\n", "unexpected EOF"},
      {"chunk size not hex", kChunkedPost + "zz\r\nhello\r\n0\r\n\r\n", "malformed HTTP request: bad chunk"},
      {"chunk longer than its size", kChunkedPost + "3\r\nhello\r\n0\r\n\r\n", "malformed HTTP request: bad chunk"},
      {"content length then chunked", "POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
       "malformed HTTP request: bad Transfer-Encoding"},
      {"chunked then content length", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n",
       "malformed HTTP request: bad Content-Length"},
      {"other coding then content length", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\n",
       "malformed HTTP request: both Content-Length and Transfer-Encoding"},
      {"differing lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       "malformed HTTP request: bad Content-Length"},
      {"same length written differently", "POST / HTTP/1.1\r\nContent-Length: 03\r\nContent-Length: 3\r\n\r\nabc",
       "malformed HTTP request: conflicting Content-Length"},
      {"length list", "POST / HTTP/1.1\r\nContent-Length: 3, 3\r\n\r\nabc", "malformed HTTP request: invalid Content-Length"},
      {"signed length", "POST / HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc", "malformed HTTP request: bad Content-Length"},
      {"empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", "malformed HTTP request: bad Content-Length"},
      {"unknown coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nabc",
       "malformed HTTP request: unsupported Transfer-Encoding"},
      {"coding before chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       "malformed HTTP request: unsupported Transfer-Encoding"},
      {"chunked twice", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n",
       "malformed HTTP request: unsupported Transfer-Encoding"},
      {"two coding fields", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "malformed HTTP request: unsupported Transfer-Encoding"},
      {"chunked in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "malformed HTTP request: Transfer-Encoding in HTTP/1.0"},
      {"folded value", get + "X-A: a\r\n b\r\n\r\n", "malformed HTTP request: obsolete line folding in header"},
      {"folded first line", get + "\tX-A: a\r\n\r\n", "malformed HTTP request: obsolete line folding in header"},
      {"folded length", "POST / HTTP/1.1\r\nContent-Length: 1\r\n 0\r\n\r\n0123456789",
       "malformed HTTP request: obsolete line folding in header"},
      {"bare CR in value", get + "X-A: a\rX-B: b\r\n\r\n", "malformed HTTP request: bare CR in header"},
      {"bare LF ends a line", "GET / HTTP/1.1\nX-A: a\r\n\r\n", "malformed HTTP request: bare LF in header"},
      {"bare LF in value", get + "X-A: a\nContent-Length: 5\r\n\r\nhello", "malformed HTTP request: bare LF in header"},
      {"NUL in value", get + std::string("X-A: a\0b\r\n\r\n", 12), "malformed HTTP request: NUL in header"},
      {"NUL in name", get + std::string("X\0A: a\r\n\r\n", 10), "malformed HTTP request: NUL in header"},
      {"blank before colon", get + "Content-Length : 5\r\n\r\nhello", "malformed HTTP request: bad field"},
      {"line without colon", get + "Just text\r\n\r\n", "malformed HTTP request: bad field"},
      {"control byte in value", get + "X-A: a\x01 b\r\n\r\n", "malformed HTTP request: bad value"},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", "malformed HTTP request: bad version"},
      {"HTTP/1.2", "GET / HTTP/1.2\r\n\r\n", "malformed HTTP request: bad version"},
      {"no version", "GET /\r\n\r\n", "malformed HTTP request: bad target"},
      {"leading empty line", "\r\nGET / HTTP/1.1\r\n\r\n", "malformed HTTP request: bad method"},
      {"blank in target", "GET /a b HTTP/1.1\r\n\r\n", "malformed HTTP request: bad version"},
      {"TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), "unexpected EOF"},
      {"binary with a header end", std::string("\x16\x03\x01\r\n\r\n", 7), "malformed HTTP request: bad method"},
      {"body over the limit", "POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", "request body too large"},
      {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       "malformed HTTP request: bad Content-Length"},
      {"chunked body over the limit",
       kChunkedPost + "80000\r\n" + std::string(0x80000, 'a') + "\r\n80001\r\n" + std::string(0x80001, 'a') + "\r\n0\r\n\r\n",
       "request body too large"},
      {"header block over the limit", get + "X-A: " + std::string(kMaxHeaderBytes, 'a') + "\r\n\r\n",
       "request header too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& got : ParseAllWays(c.input)) {
      // The streamed text is evaluated only when the assertion fails, that is when parsing
      // succeeded, so reading Path there is valid.
      ASSERT_FALSE(got.ok()) << "parsed path " << got->Path;
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
}

TEST(ReadRequest, LimitsAreInclusive) {
  const std::string get = "GET / HTTP/1.1\r\nX-A: ";
  // get is 21 bytes, so the filler is 65536 - 21 - 4 = 65511 bytes and request line, header line
  // and both CR LF pairs total exactly kMaxHeaderBytes.
  const std::string headerAtLimit = get + std::string(kMaxHeaderBytes - get.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(headerAtLimit.size(), kMaxHeaderBytes);
  // The trailing bytes follow the header block and carry no framing, so they count toward no limit
  // and are ignored.
  auto atLimit = ParseRequest(headerAtLimit + "trailing bytes");
  ASSERT_TRUE(atLimit.ok()) << atLimit.error().Message();
  // The value keeps all 65511 bytes, showing the limit is reached without trimming or truncation.
  EXPECT_EQ(atLimit->Headers.GetKeyValue("X-A").size(), kMaxHeaderBytes - get.size() - 4);
  // One more filler byte makes the block 65537 bytes, one past the limit.
  auto overLimit = ParseRequest(get + std::string(kMaxHeaderBytes - get.size() - 3, 'a') + "\r\n\r\n");
  ASSERT_FALSE(overLimit.ok());
  EXPECT_EQ(overLimit.error().Message(), "request header too large");

  // Exactly kMaxBodyBytes (1048576 bytes), sent once with Content-Length and once as two chunks of
  // 0x80000 (524288) bytes each.
  const std::string body(kMaxBodyBytes, 'b');
  auto sized = ParseRequest("POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_TRUE(sized.ok()) << sized.error().Message();
  EXPECT_EQ(sized->Body, body);
  auto chunked = ParseRequest(kChunkedPost + "80000\r\n" + body.substr(0, 0x80000) + "\r\n80000\r\n" +
                              body.substr(0x80000) + "\r\n0\r\n\r\n");
  ASSERT_TRUE(chunked.ok()) << chunked.error().Message();
  EXPECT_EQ(chunked->Body, body);
}

TEST(ReadRequest, BoundsTheInputItBuffers) {
  struct Case {
    std::string name, input;
  };
  // Both inputs are three times the body limit and never reach a line end, so neither the chunk
  // extension nor the trailer line can finish; the expected error shows that lines adding nothing
  // to Body are still bounded.
  const std::vector<Case> cases = {
      {"endless chunk extension", kChunkedPost + "1;x=" + std::string(3 * kMaxBodyBytes, 'a')},
      {"endless trailer", kChunkedPost + "0\r\nX-T: " + std::string(3 * kMaxBodyBytes, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseRequest(c.input);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message(), "request too large");
  }
}

TEST(ReadRequest, StopsReadingAtTheEndOfTheRequest) {
  // Each request is complete (no framing, an exact Content-Length, a last chunk with empty
  // trailer), so a successful read shows the parser made no further call for bytes.
  const std::vector<std::string> requests = {
      "GET / HTTP/1.1\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
      kChunkedPost + "3\r\nabc\r\n0\r\n\r\n",
  };
  for (const auto& input : requests) {
    SCOPED_TRACE(input);
    NoMoreInputReader reader(input);
    auto got = ReadRequest(reader);
    EXPECT_TRUE(got.ok()) << got.error().Message();
  }
}

TEST(ReadRequest, ReturnsReadErrors) {
  // The reader fails right after the request line, and the expected text is the reader's own error
  // rather than "unexpected EOF".
  NoMoreInputReader reader("GET / HTTP/1.1\r\n");
  auto got = ReadRequest(reader);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(), "read past the request");
}

// Mutates valid requests at random (fixed seed): every result must be a
// request or an error. Run under the sanitizers this finds memory faults.
TEST(ReadRequest, SurvivesMutatedInput) {
  const std::vector<std::string> seeds = {
      "POST /provkit/installLumarc HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nX-Request-Id: 42\r\n\r\nhello",
      kChunkedPost + "5;a=b\r\nhello\r\n0\r\nT: v\r\n\r\n",
  };
  // Framing bytes, hex digits and the letters of the version, plus three bytes outside printable
  // ASCII, so edits land on what the parser inspects.
  static constexpr char kBytes[] = "\r\n\t :;,0123456789abcdefABCDEF-/HTTP\x00\x7f\xff";
  // sizeof counts the embedded NUL and the terminating one; subtracting 1 drops only the
  // terminator, so NUL stays a possible byte.
  const std::string alphabet(kBytes, sizeof kBytes - 1);
  // A fixed seed gives the same mutation sequence on every run, so a failure reproduces.
  std::mt19937 random(20240611);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string input = seeds[random() % seeds.size()];
    // One to four edits per input: an insert at any offset up to the end, or a delete or
    // overwrite, both skipped when the offset is the end.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % (input.size() + 1);
      switch (random() % 3) {
        case 0: input.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        case 1: if (at < input.size()) input.erase(at, 1); break;
        default: if (at < input.size()) input[at] = alphabet[random() % alphabet.size()]; break;
      }
    }
    if (ParseRequest(input).ok()) ++parsed;
  }
  // At least one mutant must still parse, so the run exercises the success path as well as the
  // error paths.
  EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace protocol
