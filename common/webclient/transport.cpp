#include "webclient/transport.h"

#include <curl/curl.h>

#include <mutex>

#include "format/format.h"
#include "webclient/proxy.h"
#include "webclient/transport_error.h"
#include "webclient/url.h"

namespace webclient {

struct Transport::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

namespace {

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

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
base::Result<HeaderList> BuildHeaders(const Header& headers) {
  HeaderList list(nullptr, &curl_slist_free_all);
  const auto add = [&](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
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

void SetMethodAndBody(CURL* curl, const Request& request) {
  const std::string& method = request.Method.empty() ? std::string("GET") : request.Method;
  if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    return;
  }
  if (!request.Body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
    if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    return;
  }
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (method != "GET") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
}

// The settings that come from the transport configuration.
void SetTransportOptions(CURL* curl, const Config& config, CertificateCheck check) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects as Go's client follows them: at most 10, http and https only;
  // credentials never go to another host.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  // The path goes out as given, as Go sends it; dot segments are not folded.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);

  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(OverallTimeout(config).count()));
  // libcurl's connect phase covers the TCP connect and the TLS handshake, so it
  // gets both allowances; without a dial limit the library default applies.
  if (config.DialTimeoutSecond > 0) {
    const auto connectSeconds = config.DialTimeoutSecond + std::max<std::int64_t>(config.TLSHandshakeTimeoutSecond, 0);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectSeconds * 1000));
  }
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  if (config.DialKeepAliveSecond > 0) {
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(config.DialKeepAliveSecond));
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, static_cast<long>(config.DialKeepAliveSecond));
  }
  // One handle keeps one pool; libcurl has no per-host idle limit, so
  // MaxIdleConnsPerHost is bounded by the overall limit alone.
  if (config.MaxIdleConns > 0) curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, static_cast<long>(config.MaxIdleConns));
  if (config.IdleConnTimeoutMinute > 0) {
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(config.IdleConnTimeoutMinute * 60));
  }
  curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(config.ExpectContinueTimeoutSecond * 1000));

  const long verify = check == CertificateCheck::Always || config.ValidateSSLCertificate ? 1L : 0L;
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify * 2);
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, verify * 2);
}

// Sets the route explicitly, so libcurl's own reading of the environment never applies.
void SetRoute(CURL* curl, const ProxyRoute& route) {
  curl_easy_setopt(curl, CURLOPT_PROXY, route.URL.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  if (route.Login) {
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, route.UserName.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, route.Password.c_str());
  }
}

long LongInfo(CURL* curl, CURLINFO info) {
  long value = 0;
  curl_easy_getinfo(curl, info, &value);
  return value;
}

curl_off_t TimeInfo(CURL* curl, CURLINFO info) {
  curl_off_t value = 0;
  curl_easy_getinfo(curl, info, &value);
  return value;
}

}  // namespace

Transport::Transport(Config config, CertificateCheck check)
    : config_(std::move(config)), check_(check), handle_(std::make_unique<Handle>()) {
  static std::once_flag initialized;
  std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  handle_->curl = curl_easy_init();
}

Transport::~Transport() = default;

base::Result<Response> Transport::RoundTrip(const Request& request) {
  const auto fail = [&](std::string_view cause) { return RequestError(request.Method, request.URL, cause); };
  if (auto status = CheckMethod(request.Method.empty() ? "GET" : request.Method); !status) {
    return fail(status.error().Message());
  }
  auto headers = BuildHeaders(request.Headers);
  if (!headers) return fail(headers.error().Message());
  const auto target = EndpointOf(request.URL);
  if (!target || target->Host.empty()) return fail("http: no Host in request URL");
  if (handle_->curl == nullptr) return fail("net/http: cannot create an HTTP client");

  CURL* curl = handle_->curl;
  curl_easy_reset(curl);  // keeps the connection pool, drops the last request's options
  SetTransportOptions(curl, config_, check_);
  const ProxyRoute route = SelectProxy(config_, *target, ProcessEnv);
  SetRoute(curl, route);

  char curlMessage[CURL_ERROR_SIZE] = {};
  Exchange exchange;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlMessage);
  curl_easy_setopt(curl, CURLOPT_URL, request.URL.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers->get());
  SetMethodAndBody(curl, request);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);

  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    exchange.response.Status = static_cast<int>(LongInfo(curl, CURLINFO_RESPONSE_CODE));
    return std::move(exchange.response);
  }

  // After a redirect, the failure belongs to the URL libcurl went on to, as in Go.
  std::string failedURL = request.URL;
  if (LongInfo(curl, CURLINFO_REDIRECT_COUNT) > 0) {
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
      failedURL = effective;
    }
  }
  TransferFailure failure;
  failure.code = code;
  failure.osErrno = LongInfo(curl, CURLINFO_OS_ERRNO);
  failure.curlMessage = curlMessage;
  failure.certificateResult = LongInfo(curl, CURLINFO_SSL_VERIFYRESULT);
  failure.lastReason = exchange.lastReason;
  failure.connectStatus = LongInfo(curl, CURLINFO_HTTP_CONNECTCODE);
  failure.target = EndpointOf(failedURL);
  if (!route.URL.empty()) failure.proxy = EndpointOf(route.URL);
  failure.tcpConnected = TimeInfo(curl, CURLINFO_CONNECT_TIME_T) > 0;
  failure.headersComplete = exchange.headersComplete;
  const auto overall = std::chrono::microseconds(OverallTimeout(config_));
  // libcurl stops at the deadline; a millisecond of slack absorbs its rounding.
  failure.overallTimeoutReached =
      overall.count() > 0 &&
      std::chrono::microseconds(TimeInfo(curl, CURLINFO_TOTAL_TIME_T)) + std::chrono::milliseconds(1) >= overall;
  failure.headersTooLarge = exchange.headersTooLarge;
  failure.bodyTooLarge = exchange.bodyTooLarge;
  return RequestError(request.Method, failedURL, DescribeFailure(failure));
}

}  // namespace webclient
