/*
 * Builds the HTTP client services. transportClientService keeps a copy of the ClientConfig, builds
 * a Transport from it on the first Create or Do, and sends every later request through that one
 * transport. Its two subclasses differ only in the CertificateCheck they pass down.
 * clientServiceImpl holds no transport and asks its factory for a new client service on each
 * request.
 */
#include "webclient/client_service.h"

#include <optional>

#include "webclient/config.h"
#include "webclient/offline.h"
#include "webclient/transport.h"

namespace webclient {
namespace {

// Holds a ClientConfig and the transport built from it at the first Create.
class transportClientService : public HTTPClientService {
 public:
  void Create() override {
    // The optional is filled on the first call and seen as set afterwards, so config_ is turned
    // into a transport configuration only once.
    if (!transport_) transport_.emplace(NewConfig(config_), check_);
  }

  base::Result<Response> Do(const Request& request) override {
    // Do calls Create itself, so a caller need not call Create first.
    Create();
    auto response = transport_->RoundTrip(request);
    // Only transport errors pass through ClassifyOffline; any HTTP status, 500 included, comes
    // back as a response.
    if (!response) return ClassifyOffline(response.error());
    return response;
  }

 protected:
  transportClientService(ClientConfig config, CertificateCheck check) : config_(std::move(config)), check_(check) {}

 private:
  ClientConfig config_;
  CertificateCheck check_;
  std::optional<Transport> transport_;
};

// Verifies server certificates exactly when ValidateSSLCertificate is set.
class tlsClientService final : public transportClientService {
 public:
  explicit tlsClientService(ClientConfig config)
      : transportClientService(std::move(config), CertificateCheck::AsConfigured) {}
};

// Leaves TLS at the library's defaults, which always verify.
class httpClientServiceImpl final : public transportClientService {
 public:
  explicit httpClientServiceImpl(ClientConfig config)
      : transportClientService(std::move(config), CertificateCheck::Always) {}
};

class clientServiceImpl final : public ClientService {
 public:
  clientServiceImpl(std::shared_ptr<HTTPClientFactory> factory, ClientConfig config)
      : factory_(std::move(factory)), config_(std::move(config)) {}

  // The factory's service is a temporary unique_ptr destroyed when this statement ends. Each
  // request therefore runs on a client built for it alone, and that client's transport does not
  // outlive the request.
  base::Result<Response> Do(const Request& request) override { return factory_->GetHTTPClient(config_)->Do(request); }

 private:
  std::shared_ptr<HTTPClientFactory> factory_;
  ClientConfig config_;
};

}  // namespace

std::unique_ptr<ClientService> ClientFactoryImpl::GetClientService(std::shared_ptr<HTTPClientFactory> factory,
                                                                   const ClientConfig& config) {
  // config is copied into the service, so later changes to the caller's object do not reach it.
  return std::make_unique<clientServiceImpl>(std::move(factory), config);
}

std::unique_ptr<HTTPClientService> ClientFactoryImpl::GetClientServiceByType(ClientType type,
                                                                             const ClientConfig& config) {
  // Only ClientTypeTLS selects the configured check. ClientTypeBasic and any other value, such as
  // 7, give the always-verifying kind.
  if (type == ClientTypeTLS) return std::make_unique<tlsClientService>(config);
  return std::make_unique<httpClientServiceImpl>(config);
}

}  // namespace webclient
