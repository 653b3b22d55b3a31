/*
 * Implements Server over a byte reader and writer: requests are parsed by ReadRequest and their
 * target decoded by RequestURLPath for routing, and responses are serialised whole before a single
 * Write.
 */
#include "protocol/server.h"

#include "protocol/request_reader.h"
#include "protocol/response_writer.h"
#include "protocol/url_path.h"

namespace protocol {

serverHTTP::serverHTTP(std::shared_ptr<Reader> reqStream, std::shared_ptr<Writer> resStream)
    : reqStream_(std::move(reqStream)), resStream_(std::move(resStream)) {}

base::Result<Request> serverHTTP::ReceiveRequest() {
  auto request = ReadRequest(*reqStream_);
  if (!request.ok()) return request.error();
  // Matching uses the decoded path while request->Path keeps the raw target, so an escape or
  // absolute form still reaches its route.
  auto urlPath = RequestURLPath(request->Path);
  if (!urlPath.ok()) return urlPath.error();
  for (const auto& route : routes_) {
    // A route path must start with "/"; the empty path matches only an empty URL path.
    const bool routable = route->Path.empty() || route->Path.front() == '/';
    if (routable && route->Path == *urlPath) {
      request->Route = route;
      break;
    }
  }
  return request;
}

void serverHTTP::RegisterRoutes(const std::vector<Route>& routes) {
  // Routes are appended, never replaced, so for a path registered twice the earlier copy keeps
  // winning.
  for (const auto& route : routes) routes_.push_back(std::make_shared<const Route>(route));
}

base::Status serverHTTP::SendResponse(const Response& response) {
  auto bytes = SerializeResponse(response);
  if (!bytes.ok()) return bytes.error();
  return resStream_->Write(*bytes);
}

void serverHTTP::SetReqRespStream(std::shared_ptr<Reader> reader, std::shared_ptr<Writer> writer) {
  reqStream_ = std::move(reader);
  resStream_ = std::move(writer);
}

}  // namespace protocol
