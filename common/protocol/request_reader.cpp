#include "protocol/request_reader.h"

// Beast's optional content length trips GCC's flow analysis under the sanitizers (a false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace protocol {
namespace {

namespace http = boost::beast::http;
using Parser = http::request_parser<http::string_body>;

constexpr std::size_t kReadSize = 4096;
// Room for chunk framing and trailers on top of the header and body limits,
// so that a sender that never finishes a chunk line cannot grow memory without end.
constexpr std::size_t kMaxInputBytes = kMaxHeaderBytes + 2 * kMaxBodyBytes;
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

std::string_view View(boost::beast::string_view text) { return {text.data(), text.size()}; }

base::Error Malformed(std::string_view why) { return base::Error("malformed HTTP request: " + std::string(why)); }

base::Error FromParser(const boost::system::error_code& ec) {
  if (ec == http::error::body_limit) return base::Error("request body too large");
  if (ec == http::error::header_limit) return base::Error("request header too large");
  return Malformed(ec.message());
}

// Rejects bytes of the header block that parsers disagree on. The library
// folds continuation lines into the value; the other cases it rejects
// today, and checking them here keeps that independent of its version.
std::optional<base::Error> CheckHeaderBytes(std::string_view block) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    const char c = block[i];
    if (c == '\0') return Malformed("NUL in header");
    if (c == '\r' && (i + 1 == block.size() || block[i + 1] != '\n')) return Malformed("bare CR in header");
    if (c == '\n' && (i == 0 || block[i - 1] != '\r')) return Malformed("bare LF in header");
    if (c == '\n' && i + 1 < block.size() && (block[i + 1] == ' ' || block[i + 1] == '\t')) {
      return Malformed("obsolete line folding in header");
    }
  }
  return std::nullopt;
}

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Allows exactly one reading of where the body ends: identical plain
// Content-Length values, or one final "chunked" coding on HTTP/1.1. The
// parser itself accepts only HTTP/1.0 and HTTP/1.1.
std::optional<base::Error> CheckFraming(const Parser::value_type& message) {
  std::vector<std::string_view> lengths;
  std::vector<std::string_view> codings;
  for (const auto& field : message) {
    if (field.name() == http::field::content_length) lengths.push_back(View(field.value()));
    if (field.name() == http::field::transfer_encoding) codings.push_back(View(field.value()));
  }
  if (!codings.empty()) {
    if (!lengths.empty()) return Malformed("both Content-Length and Transfer-Encoding");
    if (message.version() == 10) return Malformed("Transfer-Encoding in HTTP/1.0");
    if (codings.size() != 1 || !EqualFold(codings.front(), "chunked")) {
      return Malformed("unsupported Transfer-Encoding");
    }
  }
  for (std::string_view length : lengths) {
    if (!IsDigits(length)) return Malformed("invalid Content-Length");
    if (length != lengths.front()) return Malformed("conflicting Content-Length");
  }
  return std::nullopt;
}

// Holds the bytes read so far and not yet consumed by the parser.
class Input {
 public:
  explicit Input(Reader& reader) : reader_(reader) {}

  std::string_view pending() const { return std::string_view(data_).substr(offset_); }
  bool nothingRead() const { return total_ == 0; }
  void Consume(std::size_t n) { offset_ += n; }

  // Appends one read to the pending bytes; false at the end of the input.
  base::Result<bool> Fill() {
    if (total_ >= kMaxInputBytes) return base::Error("request too large");
    data_.erase(0, offset_);
    offset_ = 0;
    const std::size_t old = data_.size();
    data_.resize(old + kReadSize);
    auto n = reader_.Read(data_.data() + old, kReadSize);
    data_.resize(old + (n.ok() ? *n : 0));
    if (!n.ok()) return n.error();
    total_ += *n;
    return *n > 0;
  }

 private:
  Reader& reader_;
  std::string data_;
  std::size_t offset_ = 0;
  std::size_t total_ = 0;
};

// Reads until the pending bytes hold the whole header block; returns its size.
base::Result<std::size_t> ReadHeaderBlock(Input& input) {
  std::size_t scanned = 0;
  for (;;) {
    const std::string_view pending = input.pending().substr(0, kMaxHeaderBytes);
    const std::size_t end = pending.find(kHeaderEnd, scanned);
    if (end != std::string_view::npos) return end + kHeaderEnd.size();
    if (pending.size() == kMaxHeaderBytes) return base::Error("request header too large");
    scanned = pending.size() < kHeaderEnd.size() ? 0 : pending.size() - kHeaderEnd.size() + 1;
    auto more = input.Fill();
    if (!more.ok()) return more.error();
    if (!*more) return base::Error(input.nothingRead() ? "EOF" : "unexpected EOF");
  }
}

// Feeds the parser the rest of the message, reading as it asks for more.
base::Status ReadBody(Parser& parser, Input& input) {
  parser.eager(true);
  while (!parser.is_done()) {
    boost::system::error_code ec;
    const std::string_view pending = input.pending();
    std::size_t used = 0;
    if (!pending.empty()) used = parser.put(boost::asio::buffer(pending.data(), pending.size()), ec);
    input.Consume(used);
    if (ec && ec != http::error::need_more) return FromParser(ec);
    if (parser.is_done()) break;
    if (ec || used == 0) {
      auto more = input.Fill();
      if (!more.ok()) return more.error();
      if (!*more) return base::Error("unexpected EOF");
    }
  }
  return base::Ok();
}

base::Result<Request> Read(Reader& reader) {
  Input input(reader);
  auto headerSize = ReadHeaderBlock(input);
  if (!headerSize.ok()) return headerSize.error();
  if (auto bad = CheckHeaderBytes(input.pending().substr(0, *headerSize))) return *bad;

  Parser parser;
  parser.header_limit(kMaxHeaderBytes);
  parser.body_limit(kMaxBodyBytes);
  boost::system::error_code ec;
  const std::string_view pending = input.pending();
  input.Consume(parser.put(boost::asio::buffer(pending.data(), pending.size()), ec));
  if (ec) return FromParser(ec);
  if (!parser.is_header_done()) return Malformed("incomplete header");  // cannot happen: the block is complete
  if (auto bad = CheckFraming(parser.get())) return *bad;

  Request request;
  const auto& message = parser.get();
  request.Path = std::string(View(message.target()));
  for (const auto& field : message) {
    request.Headers.AddKeyValue(CanonicalHeaderKey(View(field.name_string())), std::string(View(field.value())));
  }
  const auto length = parser.content_length();
  request.HasBody = parser.chunked() || (length && *length > 0);

  // Fields seen from here on are chunked trailers: they never become headers.
  if (auto body = ReadBody(parser, input); !body.ok()) return body.error();
  request.Body = std::move(parser.get().body());
  return request;
}

}  // namespace

base::Result<Request> ReadRequest(Reader& reader) {
  try {
    return Read(reader);
  } catch (const std::exception& e) {  // the library throws on allocation failure and oversized fields
    return Malformed(e.what());
  }
}

base::Result<Request> ParseRequest(std::string_view bytes) {
  StringReader reader{std::string(bytes)};
  return ReadRequest(reader);
}

}  // namespace protocol
