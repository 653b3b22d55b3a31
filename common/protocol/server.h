#pragma once

#include <memory>
#include <vector>

#include "base/result.h"
#include "protocol/message.h"
#include "protocol/stream.h"

namespace protocol {

// Reads the one request of a task, finds its route and writes the one response.
class Server {
 public:
  virtual ~Server() = default;
  // Reads and parses the request and sets the first registered route whose
  // path equals the request's decoded URL path; no match is not an error.
  virtual base::Result<Request> ReceiveRequest() = 0;
  // Adds routes to the router after those already registered, keeping their order.
  virtual void RegisterRoutes(const std::vector<Route>& routes) = 0;
  // Writes the response; nothing is written when it cannot be serialised.
  virtual base::Status SendResponse(const Response& response) = 0;
  // Replaces the streams the request is read from and the response written to.
  virtual void SetReqRespStream(std::shared_ptr<Reader> reader, std::shared_ptr<Writer> writer) = 0;
};

// The HTTP/1.x server over byte streams (standard input and output in the plug-in).
class serverHTTP final : public Server {
 public:
  serverHTTP(std::shared_ptr<Reader> reqStream, std::shared_ptr<Writer> resStream);

  base::Result<Request> ReceiveRequest() override;
  void RegisterRoutes(const std::vector<Route>& routes) override;
  base::Status SendResponse(const Response& response) override;
  void SetReqRespStream(std::shared_ptr<Reader> reader, std::shared_ptr<Writer> writer) override;

 private:
  std::shared_ptr<Reader> reqStream_;
  std::shared_ptr<Writer> resStream_;
  std::vector<std::shared_ptr<const Route>> routes_;  // the router: whole-path match in registration order
};

}  // namespace protocol
