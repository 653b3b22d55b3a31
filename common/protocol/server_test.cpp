/*
 * Tests serverHTTP against in-memory string streams and, once, real pipes. The cases cover which
 * route a request lands on and that parse and path errors come back with nothing written. They
 * also check that an unserialisable response writes nothing, that replacing streams takes effect,
 * and that a complete request is read without waiting for the input to close.
 */
#include "protocol/server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace protocol {
namespace {

// A route whose handler answers with its own name, so tests see which one matched.
Route NamedRoute(std::string path, std::string name) {
  // The handler ignores the request and puts the route's name in TransactionID, so a test can call
  // it to learn which route matched.
  return Route{std::move(path), [name](Request&) -> RouteResult {
                 Response response;
                 response.TransactionID = name;
                 return {response, std::nullopt};
               }};
}

std::string MatchedRouteName(Request& request) {
  if (!request.Route) return "none";
  // Calling the handler is how the name is read back; "none" stands for a request with no route.
  return request.Route->Handle(request).first->TransactionID;
}

struct Streams {
  std::shared_ptr<StringReader> in;
  // Only the writer has a default; MakeStreams fills in the reader from the given input.
  std::shared_ptr<StringWriter> out = std::make_shared<StringWriter>();
};

Streams MakeStreams(const std::string& input) { return {std::make_shared<StringReader>(input)}; }

TEST(ServerReceiveRequest, RoutesOnTheWholeDecodedPathInRegistrationOrder) {
  struct Case {
    std::string target;
    std::string route;
  };
  const std::vector<Case> cases = {
      {"/provkit/installLumarc", "install"},
      {"/provkit/installLumarc?x=1", "install"},
      {"/provkit/%69nstallLumarc", "install"},
      {"http://agent/provkit/installLumarc", "install"},
      {"/provkit/installLumarc/", "none"},
      {"/Provkit/installLumarc", "none"},
      {"/provkit/installLumarc/more", "none"},
      {"/provkit", "none"},
      {"/provkit/./installLumarc", "none"},
      {"/provkit/uninstallLumarc", "uninstall"},
      {"/provkit/moveAgent", "move"},
      {"http://agent", "empty"},
      {"http://agent?x=1", "empty"},
      {"/", "none"},
      {"*", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto streams = MakeStreams("GET " + c.target + " HTTP/1.1\r\n\r\n");
    serverHTTP server(streams.in, streams.out);
    // The second batch repeats the first path, yet the result stays "install": later batches are
    // appended, and registration order decides.
    server.RegisterRoutes({NamedRoute("/provkit/installLumarc", "install"), NamedRoute("provkit/installLumarc", "relative"),
                           NamedRoute("/provkit/uninstallLumarc", "uninstall"), NamedRoute("*", "star")});
    server.RegisterRoutes({NamedRoute("/provkit/installLumarc", "install again"), NamedRoute("", "empty"),
                           NamedRoute("/provkit/moveAgent", "move")});
    auto request = server.ReceiveRequest();
    ASSERT_TRUE(request.ok()) << request.error().Message();
    // Path keeps the raw target even when routing used the decoded one.
    EXPECT_EQ(request->Path, c.target);
    EXPECT_EQ(MatchedRouteName(*request), c.route);
    EXPECT_TRUE(request->PathParams.empty());
  }
}

TEST(ServerReceiveRequest, WithoutRoutesNothingMatches) {
  auto streams = MakeStreams("GET /provkit/installLumarc HTTP/1.1\r\n\r\n");
  serverHTTP server(streams.in, streams.out);
  auto request = server.ReceiveRequest();
  ASSERT_TRUE(request.ok()) << request.error().Message();
  EXPECT_EQ(request->Route, nullptr);
}

TEST(ServerReceiveRequest, ReturnsParseErrorsAndWritesNothing) {
  struct Case {
    std::string input, error;
  };
  // The middle case passes request parsing and fails only when its path is decoded, so both error
  // sources are covered.
  const std::vector<Case> cases = {
      {"", "EOF"},
      {"GET /a%zz HTTP/1.1\r\n\r\n", "malformed HTTP request: invalid URL escape"},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\nhello",
       "malformed HTTP request: bad Transfer-Encoding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto streams = MakeStreams(c.input);
    serverHTTP server(streams.in, streams.out);
    server.RegisterRoutes({NamedRoute("/", "root")});
    auto request = server.ReceiveRequest();
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().Message(), c.error);
    EXPECT_EQ(streams.out->data(), "");
  }
}

TEST(ServerSendResponse, WritesTheSerialisedResponseOrNothing) {
  auto streams = MakeStreams("");
  serverHTTP server(streams.in, streams.out);
  Response invalid;
  invalid.Status = 42;
  // Status 42 is below 100, so serialisation fails and the writer stays empty before a valid
  // response goes through the same server.
  auto failed = server.SendResponse(invalid);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Message(), "invalid response status 42");
  EXPECT_EQ(streams.out->data(), "");

  Response ok;
  ok.Status = 204;
  ok.TransactionID = "42";
  ASSERT_TRUE(server.SendResponse(ok).ok());
  EXPECT_EQ(streams.out->data(), "HTTP/1.1 204 No Content\r\nConnection: close\r\nX-Request-Id: 42\r\n\r\n");
}

TEST(ServerSetReqRespStream, ReplacesBothStreams) {
  auto first = MakeStreams("");
  auto second = MakeStreams("GET /x HTTP/1.1\r\n\r\n");
  serverHTTP server(first.in, first.out);
  server.SetReqRespStream(second.in, second.out);
  auto request = server.ReceiveRequest();
  ASSERT_TRUE(request.ok()) << request.error().Message();
  EXPECT_EQ(request->Path, "/x");
  Response response;
  ASSERT_TRUE(server.SendResponse(response).ok());
  // Nothing reaches the first writer, showing the constructor's streams were fully replaced.
  EXPECT_EQ(first.out->data(), "");
  EXPECT_NE(second.out->data(), "");
}

TEST(Server, ServesOneRequestOverFileDescriptors) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const std::string request = "POST /provkit/moveAgent HTTP/1.1\r\nContent-Length: 4\r\n\r\neyJ9";
  // The request is small enough for the pipe buffer, so this write returns before anything reads
  // it.
  ASSERT_EQ(write(in[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  // The input stays open: the server must not wait for its end once the request is complete.
  serverHTTP server(std::make_shared<FdReader>(in[0]), std::make_shared<FdWriter>(out[1]));
  server.RegisterRoutes({NamedRoute("/provkit/moveAgent", "move")});
  auto received = server.ReceiveRequest();
  ASSERT_TRUE(received.ok()) << received.error().Message();
  // Content-Length 4 ends the body exactly at its last byte, so no read waits for more.
  EXPECT_EQ(received->Body, "eyJ9");
  EXPECT_EQ(MatchedRouteName(*received), "move");

  Response response;
  response.Status = 204;
  response.TransactionID = "7";
  ASSERT_TRUE(server.SendResponse(response).ok());
  close(out[1]);
  std::string written(256, '\0');
  // The response is shorter than the 256-byte buffer, so one read returns all of it and the string
  // is cut to the count read.
  written.resize(static_cast<std::size_t>(read(out[0], written.data(), written.size())));
  EXPECT_EQ(written, "HTTP/1.1 204 No Content\r\nConnection: close\r\nX-Request-Id: 7\r\n\r\n");
  // out[1] was already closed above.
  for (int fd : {in[0], in[1], out[0]}) close(fd);
}

}  // namespace
}  // namespace protocol
