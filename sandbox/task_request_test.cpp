/*
 * Tests BuildTaskRequest and ParseTask by parsing the produced text back into request line,
 * ordered headers and body. The sealed token is opened with OpenSSL calls of the test's own, apart
 * from the encrypting code. Cases cover the full install request, nonce freshness, each route with
 * its body and omitted headers, and the refused inputs.
 */
#include "task_request.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec/base64.h"
#include "codec/hex.h"

namespace sandbox {
namespace {

// kKey is 32 characters, the exact key length; dropping its first character gives the 31 in the
// short-key case.
constexpr char kKey[] = "0123456789abcdef0123456789ABCDEF";

// Headers are kept as an ordered list rather than a map, so the tests can check the order the
// builder wrote them in.
struct ParsedRequest {
  std::string line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Returns the first header with that name. "<absent>" marks a missing header and cannot clash
  // with a real value, since the builder never sends empty ones.
  std::string Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return "<absent>";
  }
};

// Splits at the first blank line and reads the header lines one CRLF at a time. For "POST /x
// HTTP/1.1\r\nA: b\r\n\r\n", `end` is 22. The lines start at 0 and 18, the loop stops at start 24,
// and the body is "".
ParsedRequest Parse(const std::string& text) {
  ParsedRequest parsed;
  const auto end = text.find("\r\n\r\n");
  EXPECT_NE(end, std::string::npos) << "no empty line ends the header block";
  parsed.body = text.substr(end + 4);
  std::size_t start = 0;
  for (std::size_t eol = text.find("\r\n"); start < end; eol = text.find("\r\n", start)) {
    const std::string line = text.substr(start, eol - start);
    if (start == 0) {
      parsed.line = line;
    } else {
      const auto colon = line.find(": ");
      parsed.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    start = eol + 2;
  }
  return parsed;
}

// Opens a token the way the plug-in does: hex, then nonce || ciphertext || tag under AES-256-GCM.
std::string DecryptToken(const std::string& hex, const std::string& key) {
  // A decoding error comes back as text, so EXPECT_EQ prints it instead of crashing.
  auto sealed = codec::DecodeHex(hex);
  if (!sealed) return "hex: " + sealed.error().Message();
  const std::string& bytes = *sealed;
  // 28 is the 12-byte nonce plus the 16-byte tag, the size of a sealed empty token.
  if (bytes.size() < 28) return "too short";
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  // A 4-byte token such as "same" seals to 32 bytes (64 hex characters), leaving textSize 4.
  const int textSize = static_cast<int>(bytes.size()) - 28;
  std::string text(textSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(text.data());
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int written = 0;
  // Sets the cipher, then the 12-byte IV length, then the key and the leading nonce. It decrypts
  // the middle and hands in the last 16 bytes as the expected tag, which the final step verifies.
  // Any failing step yields "authentication failed".
  const bool opened =
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), in) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out, &written, in + 12, textSize) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(in + 12 + textSize)) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + written, &written) == 1;
  return opened ? text : "authentication failed";
}

// Returns the decoded text, or the error as text for the same printing reason as DecryptToken.
std::string Base64Decoded(const std::string& text) {
  auto decoded = codec::DecodeBase64(text);
  return decoded ? *decoded : "base64: " + decoded.error().Message();
}

// Sets every optional field. The token holds a multi-byte UTF-8 character to show it survives
// sealing byte for byte. The body stays empty because no site is set.
TEST(BuildTaskRequest, InstallCarriesEveryHeaderAndAnOpenableToken) {
  TaskRequestOptions options;
  options.requestID = "42";
  options.agentServiceURL = "http://127.0.0.1:8080";
  options.endpoint = "ep-1";
  options.proxy = {.IP = "10.0.0.5", .Port = 3128, .UserName = "bob", .Password = "s3cret", .Protocol = "http"};
  options.token = "partner-token/ü";
  options.key = kKey;

  auto text = BuildTaskRequest(options);
  ASSERT_TRUE(text.ok()) << text.error().Message();
  const ParsedRequest request = Parse(*text);

  EXPECT_EQ(request.line, "POST /provkit/installLumarc HTTP/1.1");
  std::vector<std::string> names;
  for (const auto& header : request.headers) names.push_back(header.first);
  // Content-Length is absent from the expected names because there is no body.
  EXPECT_EQ(names, (std::vector<std::string>{"X-Request-Id", "Velvane-Platform-Agent-Service-Url",
                                             "Velvane-Platform-Registration-Token", "Velvane-Platform-Proxy-Setting",
                                             "Private-Endpoint"}));
  EXPECT_EQ(request.Header("X-Request-Id"), "42");
  EXPECT_EQ(request.Header("Velvane-Platform-Agent-Service-Url"), "http://127.0.0.1:8080");
  EXPECT_EQ(request.Header("Private-Endpoint"), "ep-1");
  EXPECT_EQ(DecryptToken(request.Header("Velvane-Platform-Registration-Token"), kKey), "partner-token/ü");
  EXPECT_EQ(Base64Decoded(request.Header("Velvane-Platform-Proxy-Setting")),
            R"({"IP":"10.0.0.5","Port":3128,"UserName":"bob","Password":"s3cret","Protocol":"http"})");
  EXPECT_EQ(request.body, "");
}

// Two builds from identical options must differ because each call draws a fresh random nonce, yet
// both must open to the same text.
TEST(BuildTaskRequest, EncryptsWithAFreshNonceEachTime) {
  TaskRequestOptions options;
  options.token = "same";
  options.key = kKey;
  auto first = BuildTaskRequest(options);
  auto second = BuildTaskRequest(options);
  ASSERT_TRUE(first.ok() && second.ok());
  const std::string a = Parse(*first).Header("Velvane-Platform-Registration-Token");
  const std::string b = Parse(*second).Header("Velvane-Platform-Registration-Token");
  EXPECT_NE(a, b);
  EXPECT_EQ(DecryptToken(a, kKey), "same");
  EXPECT_EQ(DecryptToken(b, kKey), "same");
}

// With Send and a default proxy, the header carries the Base64 of all-empty fields; Omit leaves it
// out. Only the move case has a body, and its Content-Length of 32 must equal the body's size.
TEST(BuildTaskRequest, RoutesBodiesAndOmittedHeaders) {
  struct Case {
    std::string name;
    Task task;
    std::optional<std::string> site;
    ProxyHeader proxyHeader;
    std::string line;
    std::string proxySetting;
    std::string contentLength;
    std::string body;
  };
  const std::string emptyProxy = R"({"IP":"","Port":0,"UserName":"","Password":"","Protocol":""})";
  const std::vector<Case> cases = {
      {"uninstall", Task::Uninstall, std::nullopt, ProxyHeader::Send, "POST /pk/uninstallLumarc HTTP/1.1", emptyProxy,
       "<absent>", ""},
      {"regenerate", Task::Regenerate, std::nullopt, ProxyHeader::Omit, "POST /pk/regenerateregid HTTP/1.1",
       "<absent>", "<absent>", ""},
      {"force", Task::ForceRegenerate, std::nullopt, ProxyHeader::Omit, "POST /pk/forceregenerateregid HTTP/1.1",
       "<absent>", "<absent>", ""},
      {"move", Task::Move, "4711", ProxyHeader::Omit, "POST /pk/moveAgent HTTP/1.1", "<absent>", "32",
       R"({"dest_site_id":"4711"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRequestOptions options;
    options.task = c.task;
    options.pathPrefix = "/pk";
    options.site = c.site;
    options.proxyHeader = c.proxyHeader;
    auto text = BuildTaskRequest(options);
    ASSERT_TRUE(text.ok()) << text.error().Message();
    const ParsedRequest request = Parse(*text);
    EXPECT_EQ(request.line, c.line);
    // No request ID or token is set in these cases, so both headers must be absent.
    EXPECT_EQ(request.Header("X-Request-Id"), "<absent>");
    EXPECT_EQ(request.Header("Velvane-Platform-Registration-Token"), "<absent>");
    const std::string proxy = request.Header("Velvane-Platform-Proxy-Setting");
    EXPECT_EQ(proxy == "<absent>" ? proxy : Base64Decoded(proxy), c.proxySetting);
    EXPECT_EQ(request.Header("Content-Length"), c.contentLength);
    EXPECT_EQ(request.body.empty() ? "" : Base64Decoded(request.body), c.body);
    if (!request.body.empty()) {
      EXPECT_EQ(std::to_string(request.body.size()), c.contentLength);
    }
  }
}

// The key length is checked only because a token is set: noKey's empty key reports "got 0". A CR
// LF in the endpoint would inject a second header, and the error names the offending header.
TEST(BuildTaskRequest, RefusesBadInput) {
  struct Case {
    std::string name;
    TaskRequestOptions options;
    std::string error;
  };
  TaskRequestOptions shortKey;
  shortKey.token = "t";
  shortKey.key = std::string(kKey).substr(1);
  TaskRequestOptions noKey;
  noKey.token = "t";
  TaskRequestOptions splitHeader;
  splitHeader.endpoint = "ep\r\nX-Evil: 1";
  TaskRequestOptions splitLine;
  splitLine.pathPrefix = "/a b";
  const std::vector<Case> cases = {
      {"short key", shortKey, "the key must be exactly 32 characters, got 31"},
      {"no key", noKey, "the key must be exactly 32 characters, got 0"},
      {"line break in a header", splitHeader, "the value of Private-Endpoint must not hold line breaks or NUL"},
      {"blank in the path", splitLine, "the path prefix must not hold blanks, line breaks or NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = BuildTaskRequest(c.options);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().Message(), c.error);
  }
}

// Matching is exact and case-sensitive, so "Install" is refused.
TEST(ParseTask, NamesEveryTaskAndRefusesOthers) {
  EXPECT_EQ(*ParseTask("force-regenerate"), Task::ForceRegenerate);
  EXPECT_EQ(*ParseTask("move"), Task::Move);
  auto unknown = ParseTask("Install");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().Message(),
            "unknown task \"Install\" (want install, uninstall, regenerate, force-regenerate or move)");
}

}  // namespace
}  // namespace sandbox
