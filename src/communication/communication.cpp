/*
 * Sends one HTTP request through up to three TLS clients in turn: one set up with the task's
 * proxy, then a direct one, then one with UseIEProxy set. All three are built from the
 * configuration's web-client settings before the first attempt. The proxy answer is kept unless
 * the call failed or its status counts as a proxy refusal. The direct answer is kept unless the
 * call failed. The last client's result is returned as it comes.
 */
#include "communication/communication.h"

#include <algorithm>
#include <array>

#include "format/format.h"
#include "webclient/redact.h"
#include "webclient/url.h"

namespace communication {
namespace {

// Statuses that count as a refusal by the proxy rather than an answer of the server.
constexpr std::array<int, 5> ProxyFailureStatuses = {305, 401, 403, 407, 504};

bool IsProxyFailure(int status) {
  // For example, 407 counts as a refusal, so the direct client tries next; 500 does not, so it is
  // returned.
  return std::find(ProxyFailureStatuses.begin(), ProxyFailureStatuses.end(), status) != ProxyFailureStatuses.end();
}

// Builds one request: the URL must be absolute, the caller's headers go under
// their canonical names with their first value, and every request names the OS.
base::Result<webclient::Request> createRequest(std::string_view method, std::string_view url, std::string_view body,
                                               const Headers& headers) {
  if (auto status = webclient::ParseRequestURI(url); !status) return status.error();
  // An empty method becomes "GET".
  webclient::Request request{method.empty() ? "GET" : std::string(method), std::string(url), {}, std::string(body)};
  if (auto status = webclient::CheckMethod(request.Method); !status) return status.error();
  for (const auto& [name, values] : headers) {
    // Only the first value of each header is sent, and names with no values are dropped. Names
    // that canonicalize to the same key, such as "content-type" and "Content-Type", each add their
    // first value to that key.
    if (!values.empty()) request.Headers[webclient::CanonicalHeaderKey(name)].push_back(values.front());
  }
  // This value is appended after the caller's headers, so a caller's own value under this name is
  // sent alongside it.
  request.Headers["Velvane-Agent-OS"].push_back("linux");
  return request;
}

// Proxy credentials reach only the proxy, through the client's proxy login;
// no request carries a "Proxy-Authorization" header of its own, so an origin
// server never sees them.
class communication final : public Communication {
 public:
  communication(std::shared_ptr<const config::PluginConfig> config, std::shared_ptr<logger::Log> log,
                std::shared_ptr<webclient::ClientFactory> clientFactory)
      : config_(std::move(config)), clientFactory_(std::move(clientFactory)), log_(std::move(log)) {}

  base::Result<HttpResponse> CreateAndExecuteRequest(std::string_view method, std::string_view url,
                                                     std::string_view transactionID, std::string_view body,
                                                     const Headers& headers,
                                                     const utils::ProxySetting* proxy) override {
    // A null proxy is treated as a setting with no address, so no proxy client is made.
    const utils::ProxySetting noProxy;
    const utils::ProxySetting& setting = proxy != nullptr ? *proxy : noProxy;
    // Errors and log lines show only the redacted URL.
    const std::string shownURL = webclient::RedactURL(url);

    auto request = createRequest(method, url, body, headers);
    if (!request) return format::Errorf("CreateRequest-1 Failed url %s err: %v", shownURL, request.error());

    const webclient::ClientConfig directConfig = clientConfig(noProxy, UseIEProxy::No);
    log_->Debug(transactionID, "Without Proxy => Initialize HTTP client. Config: %+v", directConfig);
    // The direct and UseIEProxy clients are made even when the proxy attempt then succeeds.
    auto directClient = clientFactory_->GetClientServiceByType(webclient::ClientTypeTLS, directConfig);
    auto proxyClient = createProxyClientService(transactionID, setting);
    const webclient::ClientConfig environmentConfig = clientConfig(noProxy, UseIEProxy::Yes);
    log_->Debug(transactionID, "With IE Proxy => Initialize HTTP client. Config: %+v", environmentConfig);
    auto environmentClient = clientFactory_->GetClientServiceByType(webclient::ClientTypeTLS, environmentConfig);

    if (proxyClient) {
      log_->Debug(transactionID, "Request With-Proxy: %v => %s", *request, shownURL);
      auto response = proxyClient->Do(*request);
      // Any status outside the refusal list, 500 included, ends the request here.
      if (response && !IsProxyFailure(response->Status)) return response;
      if (response) {
        log_->Debug(transactionID, "Request with proxy failed with error: %v", format::Nil{});
      } else {
        log_->Debug(transactionID, "Request with proxy failed with error: %v", response.error());
      }
      // A fresh request is built for the next attempt instead of reusing the one the proxy client
      // was given.
      request = createRequest(method, url, body, headers);
      if (!request) return format::Errorf("CreateRequest-2 Failed url %s err: %v", shownURL, request.error());
    }

    log_->Debug(transactionID, "Request Without-Proxy: %v => %s", *request, shownURL);
    auto direct = directClient->Do(*request);
    // A direct answer is returned whatever its status; only a failed call moves on to the last
    // client.
    if (direct) return direct;

    log_->Debug(transactionID, "Request with IE-Proxy: %v => %s", *request, shownURL);
    auto lastRequest = createRequest(method, url, body, headers);
    // Each build of the request has its own number, 1 to 3, in its error text, which shows which
    // attempt failed.
    if (!lastRequest) return format::Errorf("CreateRequest-3 Failed url %s err: %v", shownURL, lastRequest.error());
    return environmentClient->Do(*lastRequest);
  }

 private:
  enum class UseIEProxy { No, Yes };

  // The client settings every attempt shares, with the attempt's own proxy choice.
  webclient::ClientConfig clientConfig(const utils::ProxySetting& proxy, UseIEProxy useIEProxy) const {
    webclient::ClientConfig client;
    // Without web-client settings, the pool sizes and timeouts keep the ClientConfig defaults.
    if (const auto& web = config_->WebClientConfig) {
      client.MaxIdleConns = web->MaxIdleConns;
      client.MaxIdleConnsPerHost = web->MaxIdleConnsPerHost;
      client.IdleConnTimeoutMinute = web->IdleConnTimeoutMinute;
      client.TimeoutMinute = web->TimeoutMinute;
      client.DialTimeoutSecond = web->DialTimeoutSecond;
      client.DialKeepAliveSecond = web->DialKeepAliveSecond;
      client.TLSHandshakeTimeoutSecond = web->TLSHandshakeTimeoutSecond;
      client.ExpectContinueTimeoutSecond = web->ExpectContinueTimeoutSecond;
    }
    client.ValidateSSLCertificate = config_->ValidateSSLCertificate;
    client.ProxySetting = proxy;
    client.UseIEProxy = useIEProxy == UseIEProxy::Yes;
    return client;
  }

  // Makes the client service of the task's proxy; none without a proxy address.
  std::unique_ptr<webclient::HTTPClientService> createProxyClientService(std::string_view transactionID,
                                                                         const utils::ProxySetting& proxy) const {
    // With no proxy address, the caller skips straight to the direct attempt.
    if (proxy.IP.empty()) return nullptr;
    const webclient::ClientConfig proxyConfig = clientConfig(proxy, UseIEProxy::No);
    log_->Debug(transactionID, "%s With Proxy => Initialize HTTP client. Config: %+v", transactionID, proxy.IP);
    return clientFactory_->GetClientServiceByType(webclient::ClientTypeTLS, proxyConfig);
  }

  std::shared_ptr<const config::PluginConfig> config_;
  std::shared_ptr<webclient::ClientFactory> clientFactory_;
  std::shared_ptr<logger::Log> log_;
};

}  // namespace

std::shared_ptr<Communication> New(std::shared_ptr<const config::PluginConfig> config, std::shared_ptr<logger::Log> log,
                                   std::shared_ptr<webclient::ClientFactory> clientFactory) {
  return std::make_shared<communication>(std::move(config), std::move(log), std::move(clientFactory));
}

}  // namespace communication
