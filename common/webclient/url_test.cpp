#include "webclient/url.h"

#include <gtest/gtest.h>

#include "webclient/message.h"
#include "webclient/redact.h"

namespace webclient {
namespace {

TEST(ParseRequestURI, AcceptsWhatCanStandInARequestLine) {
  for (const char* url : {"http://127.0.0.1:8080/tokens/abc?x=1", "https://h/", "/rooted/path", "mailto:x", "*",
                          "http://[::1]:80/a%20b", "http://user:pass@h/"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(ParseRequestURI(url));
  }
}

TEST(ParseRequestURI, RefusesWithGoTexts) {
  struct Case {
    const char* url;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"x/y", R"(parse "x/y": invalid URI for request)"},
      {"", R"(parse "": empty url)"},
      {"://h/", R"(parse "://h/": missing protocol scheme)"},
      {"http://h\n/", R"(parse "http://h\n/": net/url: invalid control character in URL)"},
      {"http://h:8o/", R"(parse "http://h:8o/": invalid port ":8o" after host)"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
      {"http://us{er@h/", R"(parse "http://us{er@h/": net/url: invalid userinfo)"},
      {"svc/tokens/secret", R"(parse "svc/tokens/*****": invalid URI for request)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto status = ParseRequestURI(c.url);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Message(), c.error);
  }
}

TEST(EndpointOf, ReadsSchemeHostAndPort) {
  const auto plain = EndpointOf("HTTP://Example.COM/x");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Scheme, "http");
  EXPECT_EQ(plain->Host, "example.com");
  EXPECT_EQ(plain->Port, 80);
  EXPECT_EQ(plain->Address(), "example.com:80");
  const auto v6 = EndpointOf("https://[::1]/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->Host, "::1");
  EXPECT_EQ(v6->Address(), "[::1]:443");
  const auto file = EndpointOf("file:///etc/passwd");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Scheme, "file");
  EXPECT_EQ(file->Host, "");
  EXPECT_FALSE(EndpointOf("x/y"));
}

TEST(EscapePathSegment, KeepsTheTextOneSegment) {
  EXPECT_EQ(EscapePathSegment("aZ09-_~"), "aZ09-_~");
  EXPECT_EQ(EscapePathSegment("../a/b?c#d e%"), "%2E%2E%2Fa%2Fb%3Fc%23d%20e%25");
  EXPECT_EQ(EscapePathSegment("\xC3\xA9"), "%C3%A9");
}

TEST(RedactURL, MasksTokensAndPasswords) {
  struct Case {
    const char* url;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"https://svc/api/tokens/abc%2Fdef", "https://svc/api/tokens/*****"},
      {"https://svc/tokens/abc?x=1", "https://svc/tokens/*****?x=1"},
      {"https://svc/tokens/a/b", "https://svc/tokens/*****"},
      {"https://svc/tokens/", "https://svc/tokens/"},
      {"http://user:secret@proxy:8080/tokens/t", "http://user:***@proxy:8080/tokens/*****"},
      {"http://user@proxy/x", "http://user@proxy/x"},
      {"https://svc/tfr_wplinuxreg.asp?mmid=1", "https://svc/tfr_wplinuxreg.asp?mmid=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(RedactURL(c.url), c.expected);
  }
}

TEST(CanonicalHeaderKey, CapitalisesEachWord) {
  EXPECT_EQ(CanonicalHeaderKey("velvane-agent-os"), "Velvane-Agent-Os");
  EXPECT_EQ(CanonicalHeaderKey("CONTENT-TYPE"), "Content-Type");
  EXPECT_EQ(CanonicalHeaderKey("x_y"), "X_y");
  EXPECT_EQ(CanonicalHeaderKey("bad name"), "bad name");
  EXPECT_TRUE(CheckMethod("PATCH"));
  EXPECT_EQ(CheckMethod("GE T").error().Message(), R"(net/http: invalid method "GE T")");
}

}  // namespace
}  // namespace webclient
