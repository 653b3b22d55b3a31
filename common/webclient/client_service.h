#pragma once

#include <memory>

#include "base/result.h"
#include "webclient/client_config.h"
#include "webclient/message.h"

// HTTP client services built from a ClientConfig. The per-host circuit breaker
// and request tracing of the client library are inactive in this system: no
// host ever has a breaker entry and no client is ever wrapped for tracing, so
// both are left out and every request runs directly.
namespace webclient {

// Selects the kind of client service: ClientTypeTLS verifies certificates as
// configured; every other value makes a basic service that always verifies.
enum ClientType : int { ClientTypeBasic = 0, ClientTypeTLS = 20 };

// A client service that owns one HTTP client and its connection pool.
class HTTPClientService {
 public:
  virtual ~HTTPClientService() = default;
  // Builds the HTTP client on the first call; later calls do nothing.
  virtual void Create() = 0;
  // Builds the client if needed and sends the request. Any status is a
  // response; transport errors come back classified as offline where one of
  // OfflineErrorMarkers matches ("ErrClientOffline : ...").
  virtual base::Result<Response> Do(const Request& request) = 0;
};

// Sends requests without exposing how its clients are built.
class ClientService {
 public:
  virtual ~ClientService() = default;
  // Sends the request as HTTPClientService::Do does.
  virtual base::Result<Response> Do(const Request& request) = 0;
};

// Hands out HTTP client services for a configuration.
class HTTPClientFactory {
 public:
  virtual ~HTTPClientFactory() = default;
  // Returns a client service for `config`.
  virtual std::unique_ptr<HTTPClientService> GetHTTPClient(const ClientConfig& config) = 0;
};

// Makes client services.
class ClientFactory {
 public:
  virtual ~ClientFactory() = default;
  // Returns a service that asks `factory` for a client service on every request.
  virtual std::unique_ptr<ClientService> GetClientService(std::shared_ptr<HTTPClientFactory> factory,
                                                          const ClientConfig& config) = 0;
  // Returns a new, not yet created client service of the kind `type` selects,
  // holding its own copy of `config`.
  virtual std::unique_ptr<HTTPClientService> GetClientServiceByType(ClientType type, const ClientConfig& config) = 0;
};

// The stateless factory used by the system.
class ClientFactoryImpl final : public ClientFactory {
 public:
  std::unique_ptr<ClientService> GetClientService(std::shared_ptr<HTTPClientFactory> factory,
                                                  const ClientConfig& config) override;
  std::unique_ptr<HTTPClientService> GetClientServiceByType(ClientType type, const ClientConfig& config) override;
};

}  // namespace webclient
