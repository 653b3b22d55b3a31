/*
 * Checks SerializeResponse byte for byte: the status line and its reason fallback, header
 * ordering, one line per value, value cleaning and dropped names, the forced request ID, and when
 * a content type is sniffed.
 */
#include "protocol/response_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace protocol {
namespace {

// Records a failure on error but still returns a string, so the caller's comparison runs and shows
// what was expected.
std::string Serialize(const Response& response) {
  auto bytes = SerializeResponse(response);
  EXPECT_TRUE(bytes.ok()) << bytes.error().Message();
  return bytes.ok() ? *bytes : "";
}

TEST(SerializeResponse, NoContentWithTransactionId) {
  Response response;
  response.Status = 204;
  response.TransactionID = "42";
  EXPECT_EQ(Serialize(response), "HTTP/1.1 204 No Content\r\nConnection: close\r\nX-Request-Id: 42\r\n\r\n");
}

TEST(SerializeResponse, NotificationHeadersInByteOrder) {
  Response response;
  // Headers are set out of byte order and two are overwritten, so the expected text shows both the
  // sorting of names and that the later Content-Type and the TransactionID win over "v" and
  // "stale".
  for (const char* name : {"X-Request-Id", "Velvane-Plugin-Persist-Data", "Velvane-Plugin-Path", "Velvane-Plugin-Force-Send",
                           "Velvane-Plugin-Broker-Path", "Velvane-Platform-Message", "Content-Type"}) {
    response.Headers.SetKeyValue(name, "v");
  }
  response.Headers.SetKeyValue("Content-Type", "text/json");
  response.Headers.SetKeyValue("X-Request-Id", "stale");
  response.TransactionID = "42";
  response.Body = "{\n   \"a\": 1\n}\n";
  EXPECT_EQ(Serialize(response),
            "HTTP/1.1 200 OK\r\n"
            "Connection: close\r\n"
            "Content-Type: text/json\r\n"
            "Velvane-Platform-Message: v\r\n"
            "Velvane-Plugin-Broker-Path: v\r\n"
            "Velvane-Plugin-Force-Send: v\r\n"
            "Velvane-Plugin-Path: v\r\n"
            "Velvane-Plugin-Persist-Data: v\r\n"
            "X-Request-Id: 42\r\n"
            "\r\n"
            "{\n   \"a\": 1\n}\n");
}

TEST(SerializeResponse, HeaderLinesAreCleaned) {
  Response response;
  // Four values give four lines: kept, trimmed, break turned into two blanks, and line break alone
  // trimmed to empty.
  response.Headers.SetKeyValues("X-Multi", {"first", "  second \t", "line\r\nbreak", "\r\n"});
  // Lower-case bytes sort after upper-case ones, so "x-lower" comes after "X-Request-Id" in the
  // output.
  response.Headers.SetKeyValue("x-lower", "after upper case");
  // A name with a blank, a colon or no characters fails the name check and, like the three framing
  // headers in any letter case, yields no line; a name with no values yields none either.
  response.Headers.SetKeyValue("Bad Name", "dropped");
  response.Headers.SetKeyValue("X:Y", "dropped");
  response.Headers.SetKeyValue("", "dropped");
  response.Headers.SetKeyValue("Content-Length", "99");
  response.Headers.SetKeyValue("transfer-encoding", "chunked");
  response.Headers.SetKeyValue("Trailer", "X-T");
  response.Headers.SetKeyValues("X-No-Values", {});
  response.Headers.SetKeyValue("Content-Type", "text/plain");
  // X-Request-Id appears with an empty value because TransactionID was never set.
  EXPECT_EQ(Serialize(response),
            "HTTP/1.1 200 OK\r\n"
            "Connection: close\r\n"
            "Content-Type: text/plain\r\n"
            "X-Multi: first\r\n"
            "X-Multi: second\r\n"
            "X-Multi: line  break\r\n"
            "X-Multi: \r\n"
            "X-Request-Id: \r\n"
            "x-lower: after upper case\r\n"
            "\r\n");
}

TEST(SerializeResponse, StatusLines) {
  struct Case {
    int status;
    std::string line;  // the status line, or the error text when empty line expected is an error
    bool wantError;
  };
  const std::vector<Case> cases = {
      {200, "HTTP/1.1 200 OK\r\n", false},
      {404, "HTTP/1.1 404 Not Found\r\n", false},
      {413, "HTTP/1.1 413 Content Too Large\r\n", false},
      {500, "HTTP/1.1 500 Internal Server Error\r\n", false},
      {599, "HTTP/1.1 599 status code 599\r\n", false},
      {100, "HTTP/1.1 100 Continue\r\n", false},
      {999, "HTTP/1.1 999 status code 999\r\n", false},
      {99, "invalid response status 99", true},
      {1000, "invalid response status 1000", true},
      {0, "invalid response status 0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Response response;
    response.Status = c.status;
    auto bytes = SerializeResponse(response);
    if (c.wantError) {
      ASSERT_FALSE(bytes.ok());
      EXPECT_EQ(bytes.error().Message(), c.line);
    } else {
      ASSERT_TRUE(bytes.ok()) << bytes.error().Message();
      // Only the status-line prefix is compared; the rest of the output is checked elsewhere.
      EXPECT_EQ(bytes->substr(0, c.line.size()), c.line);
    }
  }
}

TEST(SerializeResponse, SniffsContentTypeOnlyForABodyWithoutOne) {
  struct Case {
    std::string name;
    std::optional<std::string> body;
    std::optional<std::string> contentType;
    std::string want;
  };
  const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
  // A body with no declared type gets a sniffed one (text for the JSON text, octet-stream for the
  // two raw bytes). A declared type is kept even when it disagrees with the body, and an empty or
  // missing body gets no Content-Type line.
  const std::vector<Case> cases = {
      {"text body", "{\"a\":1}", std::nullopt,
       head + "Content-Type: text/plain; charset=utf-8\r\nX-Request-Id: 1\r\n\r\n{\"a\":1}"},
      {"binary body", std::string("\x00\x01", 2), std::nullopt,
       head + "Content-Type: application/octet-stream\r\nX-Request-Id: 1\r\n\r\n" + std::string("\x00\x01", 2)},
      {"declared type kept", "<html>", "text/json", head + "Content-Type: text/json\r\nX-Request-Id: 1\r\n\r\n<html>"},
      {"empty body", "", std::nullopt, head + "X-Request-Id: 1\r\n\r\n"},
      {"no body", std::nullopt, std::nullopt, head + "X-Request-Id: 1\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response response;
    response.TransactionID = "1";
    response.Body = c.body;
    if (c.contentType) response.Headers.SetKeyValue("Content-Type", *c.contentType);
    EXPECT_EQ(Serialize(response), c.want);
  }
}

}  // namespace
}  // namespace protocol
