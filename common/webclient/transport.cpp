#include "webclient/transport.h"

#include "format/format.h"
#include "webclient/curl_library.h"
#include "webclient/proxy.h"
#include "webclient/transport_error.h"
#include "webclient/url.h"

namespace webclient {

struct Transport::Handle {
  const CurlLibrary* api = nullptr;
  CURL* curl = nullptr;
  ~Handle() {
    if (curl != nullptr) api->easy_cleanup(curl);
  }
};

namespace {

using HeaderList = std::unique_ptr<curl_slist, decltype(CurlLibrary::slist_free_all)>;

// What one transfer collects while libcurl runs it.
struct Exchange {
  Response response;
  std::string lastReason;
  bool headersComplete = false;
  std::size_t headerBytes = 0;
  bool headersTooLarge = false;
  bool bodyTooLarge = false;
};

std::string_view TrimBlanks(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Receives header lines of every response on the way (proxy tunnel, redirects,
// interim statuses); a status line starts a new header block.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  exchange.headerBytes += length;
  if (exchange.headerBytes > kMaxResponseHeaderBytes) {
    exchange.headersTooLarge = true;
    return 0;
  }
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    exchange.response.Headers.clear();
    exchange.headersComplete = false;
    const auto codeStart = line.find(' ');
    const auto reasonStart = codeStart == std::string_view::npos ? codeStart : line.find(' ', codeStart + 1);
    exchange.lastReason = reasonStart == std::string_view::npos ? "" : std::string(TrimBlanks(line.substr(reasonStart)));
  } else if (TrimBlanks(line).empty()) {
    exchange.headersComplete = true;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    exchange.response.Headers[CanonicalHeaderKey(line.substr(0, colon))].emplace_back(
        TrimBlanks(line.substr(colon + 1)));
  }
  return length;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (exchange.response.Body.size() + length > kMaxResponseBodyBytes) {
    exchange.bodyTooLarge = true;
    return 0;
  }
  exchange.response.Body.append(data, length);
  return length;
}

// Go refuses control characters other than tab in a header value.
bool ValidHeaderValue(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

// Builds libcurl's header list. Headers libcurl would add on its own and the
// system does not send (Accept, a form Content-Type, Expect) are suppressed
// unless the request sets them.
base::Result<HeaderList> BuildHeaders(const CurlLibrary& api, const Header& headers) {
  HeaderList list(nullptr, api.slist_free_all);
  const auto add = [&](const std::string& line) { list.reset(api.slist_append(list.release(), line.c_str())); };
  for (const auto& [name, values] : headers) {
    if (!IsToken(name)) return format::Errorf("net/http: invalid header field name %q", name);
    for (const auto& value : values) {
      if (!ValidHeaderValue(value)) return format::Errorf("net/http: invalid header field value for %q", name);
      // libcurl drops a header written "Name:"; "Name;" sends it with an empty value.
      add(value.empty() ? name + ";" : name + ": " + value);
    }
  }
  for (const char* suppressed : {"Accept", "Content-Type", "Expect"}) {
    if (!headers.contains(suppressed)) add(std::string(suppressed) + ":");
  }
  return list;
}

void SetMethodAndBody(const CurlLibrary& api, CURL* curl, const Request& request) {
  const std::string& method = request.Method.empty() ? std::string("GET") : request.Method;
  if (method == "HEAD") {
    api.easy_setopt(curl, CURLOPT_NOBODY, 1L);
    return;
  }
  if (!request.Body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    api.easy_setopt(curl, CURLOPT_POST, 1L);
    api.easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.data());
    api.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
    if (method != "POST") api.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    return;
  }
  api.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (method != "GET") api.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
}

// The settings that come from the transport configuration.
void SetTransportOptions(const CurlLibrary& api, CURL* curl, const Config& config, CertificateCheck check) {
  api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects as Go's client follows them: at most 10, http and https only;
  // credentials never go to another host.
  api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  // The path goes out as given, as Go sends it; dot segments are not folded.
  api.easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);

  api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(OverallTimeout(config).count()));
  // libcurl's connect phase covers the TCP connect and the TLS handshake, so it
  // gets both allowances; without a dial limit the library default applies.
  if (config.DialTimeoutSecond > 0) {
    const auto connectSeconds = config.DialTimeoutSecond + std::max<std::int64_t>(config.TLSHandshakeTimeoutSecond, 0);
    api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectSeconds * 1000));
  }
  api.easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  if (config.DialKeepAliveSecond > 0) {
    api.easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(config.DialKeepAliveSecond));
    api.easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, static_cast<long>(config.DialKeepAliveSecond));
  }
  // One handle keeps one pool; libcurl has no per-host idle limit, so
  // MaxIdleConnsPerHost is bounded by the overall limit alone.
  if (config.MaxIdleConns > 0) api.easy_setopt(curl, CURLOPT_MAXCONNECTS, static_cast<long>(config.MaxIdleConns));
  if (config.IdleConnTimeoutMinute > 0) {
    api.easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(config.IdleConnTimeoutMinute * 60));
  }
  api.easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(config.ExpectContinueTimeoutSecond * 1000));

  const long verify = check == CertificateCheck::Always || config.ValidateSSLCertificate ? 1L : 0L;
  api.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify);
  api.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify * 2);
  api.easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
  api.easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, verify * 2);
}

// Sets the route explicitly, so libcurl's own reading of the environment never applies.
void SetRoute(const CurlLibrary& api, CURL* curl, const ProxyRoute& route) {
  api.easy_setopt(curl, CURLOPT_PROXY, route.URL.c_str());
  api.easy_setopt(curl, CURLOPT_NOPROXY, "");
  if (route.Login) {
    api.easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
    api.easy_setopt(curl, CURLOPT_PROXYUSERNAME, route.UserName.c_str());
    api.easy_setopt(curl, CURLOPT_PROXYPASSWORD, route.Password.c_str());
  }
}

long LongInfo(const CurlLibrary& api, CURL* curl, CURLINFO info) {
  long value = 0;
  api.easy_getinfo(curl, info, &value);
  return value;
}

curl_off_t TimeInfo(const CurlLibrary& api, CURL* curl, CURLINFO info) {
  curl_off_t value = 0;
  api.easy_getinfo(curl, info, &value);
  return value;
}

}  // namespace

Transport::Transport(Config config, CertificateCheck check)
    : config_(std::move(config)), check_(check), handle_(std::make_unique<Handle>()) {
  if (const auto& api = Curl()) {
    handle_->api = &*api;
    handle_->curl = api->easy_init();
  }
}

Transport::~Transport() = default;

base::Result<Response> Transport::RoundTrip(const Request& request) {
  const auto fail = [&](std::string_view cause) { return RequestError(request.Method, request.URL, cause); };
  if (auto status = CheckMethod(request.Method.empty() ? "GET" : request.Method); !status) {
    return fail(status.error().Message());
  }
  if (handle_->api == nullptr) return fail(Curl().error().Message());
  const CurlLibrary& api = *handle_->api;
  auto headers = BuildHeaders(api, request.Headers);
  if (!headers) return fail(headers.error().Message());
  const auto target = EndpointOf(request.URL);
  if (!target || target->Host.empty()) return fail("http: no Host in request URL");
  if (handle_->curl == nullptr) return fail("net/http: cannot create an HTTP client");

  CURL* curl = handle_->curl;
  api.easy_reset(curl);  // keeps the connection pool, drops the last request's options
  SetTransportOptions(api, curl, config_, check_);
  const ProxyRoute route = SelectProxy(config_, *target, ProcessEnv);
  SetRoute(api, curl, route);

  char curlMessage[CURL_ERROR_SIZE] = {};
  Exchange exchange;
  api.easy_setopt(curl, CURLOPT_ERRORBUFFER, curlMessage);
  api.easy_setopt(curl, CURLOPT_URL, request.URL.c_str());
  api.easy_setopt(curl, CURLOPT_HTTPHEADER, headers->get());
  SetMethodAndBody(api, curl, request);
  api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  api.easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  api.easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);

  const CURLcode code = api.easy_perform(curl);
  if (code == CURLE_OK) {
    exchange.response.Status = static_cast<int>(LongInfo(api, curl, CURLINFO_RESPONSE_CODE));
    return std::move(exchange.response);
  }

  // After a redirect, the failure belongs to the URL libcurl went on to, as in Go.
  std::string failedURL = request.URL;
  if (LongInfo(api, curl, CURLINFO_REDIRECT_COUNT) > 0) {
    char* effective = nullptr;
    if (api.easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
      failedURL = effective;
    }
  }
  TransferFailure failure;
  failure.code = code;
  failure.osErrno = LongInfo(api, curl, CURLINFO_OS_ERRNO);
  failure.curlMessage = curlMessage[0] != '\0' ? curlMessage : api.easy_strerror(code);
  failure.certificateResult = LongInfo(api, curl, CURLINFO_SSL_VERIFYRESULT);
  failure.lastReason = exchange.lastReason;
  failure.connectStatus = LongInfo(api, curl, CURLINFO_HTTP_CONNECTCODE);
  failure.target = EndpointOf(failedURL);
  if (!route.URL.empty()) failure.proxy = EndpointOf(route.URL);
  failure.tcpConnected = TimeInfo(api, curl, CURLINFO_CONNECT_TIME_T) > 0;
  failure.headersComplete = exchange.headersComplete;
  const auto overall = std::chrono::microseconds(OverallTimeout(config_));
  // libcurl stops at the deadline; a millisecond of slack absorbs its rounding.
  failure.overallTimeoutReached =
      overall.count() > 0 &&
      std::chrono::microseconds(TimeInfo(api, curl, CURLINFO_TOTAL_TIME_T)) + std::chrono::milliseconds(1) >= overall;
  failure.headersTooLarge = exchange.headersTooLarge;
  failure.bodyTooLarge = exchange.bodyTooLarge;
  return RequestError(request.Method, failedURL, DescribeFailure(failure));
}

}  // namespace webclient
