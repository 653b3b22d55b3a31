#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "protocol/headers.h"

namespace protocol {

struct Route;

// One incoming task request.
struct Request {
  std::string Path;  // the request target as sent, query included
  protocol::Headers Headers;
  std::string Body;      // the decoded body; empty when there is none
  bool HasBody = false;  // whether the framing carried a body (chunked, or Content-Length above 0)
  Parameters Params;     // always empty: query parameters are not extracted
  std::shared_ptr<const protocol::Route> Route;  // the matched route, null when none matched
  std::map<std::string, std::string> PathParams;
  std::string TransactionID;
};

// One outgoing response.
struct Response {
  protocol::Headers Headers;
  std::optional<std::string> Body;
  ResponseStatus Status = 200;
  std::string TransactionID;  // written as "X-Request-Id"

  // Sets the status and, given an error, turns the response into a plain-text
  // error report: the detailed error, then the old body (if any) in base64.
  void SetError(ResponseStatus status, const std::optional<base::Error>& error);
};

// What a route handler gives back: a response, an error, both or neither.
using RouteResult = std::pair<std::optional<Response>, std::optional<base::Error>>;
using HandleRoute = std::function<RouteResult(Request&)>;

// A request path and the handler that serves it.
struct Route {
  std::string Path;
  HandleRoute Handle;
};

}  // namespace protocol
