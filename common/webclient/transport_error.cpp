#include "webclient/transport_error.h"

#include <openssl/x509_vfy.h>

#include <cctype>
#include <cstring>

#include "format/format.h"
#include "webclient/redact.h"
#include "webclient/transport.h"

namespace webclient {
namespace {

std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The system's error text in Go's wording ("connection refused").
std::string ErrnoText(long osErrno) { return LowerFirst(std::strerror(static_cast<int>(osErrno))); }

std::string CurlText(const TransferFailure& f) { return LowerFirst(f.curlMessage); }

// Go names the dial to a proxy "proxyconnect tcp: ..."; `rest` follows "dial tcp" directly.
std::string Dial(const TransferFailure& f, std::string_view rest) {
  const std::string dial = "dial tcp" + std::string(rest);
  return f.proxy ? "proxyconnect tcp: " + dial : dial;
}

std::string DialedAddress(const TransferFailure& f) {
  const auto& endpoint = f.proxy ? f.proxy : f.target;
  return endpoint ? endpoint->Address() : std::string("unknown");
}

std::string Lookup(const TransferFailure& f, const std::optional<Endpoint>& endpoint) {
  return Dial(f, format::Sprintf(": lookup %s: no such host", endpoint ? endpoint->Host : ""));
}

std::string Timeout(const TransferFailure& f) {
  // Go writes "Client.Timeout" here; the lower-case word keeps the overall
  // time-out among the offline failures, as a dial time-out is.
  if (f.overallTimeoutReached) {
    return f.headersComplete ? "context deadline exceeded (client timeout exceeded while reading body)"
                             : "context deadline exceeded (client timeout exceeded while awaiting headers)";
  }
  if (!f.tcpConnected) return Dial(f, " " + DialedAddress(f) + ": i/o timeout");
  return "net/http: TLS handshake timeout";
}

std::string CertificateProblem(const TransferFailure& f) {
  switch (f.certificateResult) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "tls: failed to verify certificate: x509: certificate signed by unknown authority";
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "tls: failed to verify certificate: x509: certificate has expired or is not yet valid";
    case X509_V_OK:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return format::Sprintf("tls: failed to verify certificate: x509: certificate is not valid for %s",
                             f.target ? f.target->Host : "");
    default:
      return "tls: failed to verify certificate: " + CurlText(f);
  }
}

// Go's wording for a failed socket read or write, else libcurl's.
std::string SocketFailure(const TransferFailure& f, std::string_view op) {
  if (f.osErrno != 0) return format::Sprintf("%s: %s", op, ErrnoText(f.osErrno));
  return CurlText(f);
}

}  // namespace

std::string DescribeFailure(const TransferFailure& f) {
  if (f.headersTooLarge) {
    return format::Sprintf("net/http: server response headers exceeded %d bytes; aborted", kMaxResponseHeaderBytes);
  }
  if (f.bodyTooLarge) return format::Sprintf("net/http: response body exceeds %d bytes", kMaxResponseBodyBytes);
  switch (f.code) {
    case CURLE_COULDNT_CONNECT:
      if (f.osErrno == 0) return Dial(f, " " + DialedAddress(f) + ": " + CurlText(f));
      return Dial(f, " " + DialedAddress(f) + ": connect: " + ErrnoText(f.osErrno));
    case CURLE_COULDNT_RESOLVE_HOST:
      return Lookup(f, f.target);
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Lookup(f, f.proxy);
    case CURLE_OPERATION_TIMEDOUT:
      return Timeout(f);
    case CURLE_PEER_FAILED_VERIFICATION:
      return CertificateProblem(f);
    case CURLE_TOO_MANY_REDIRECTS:
      return "stopped after 10 redirects";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return format::Sprintf("unsupported protocol scheme %q", f.target ? f.target->Scheme : "");
    case CURLE_GOT_NOTHING:
      return "EOF";
    case CURLE_PARTIAL_FILE:
      return "unexpected EOF";
    case CURLE_RECV_ERROR:
      // A proxy that refuses the tunnel answers with a status; Go reports its reason phrase.
      if (f.connectStatus != 0 && f.connectStatus / 100 != 2) {
        return f.lastReason.empty() ? format::Sprintf("%d", f.connectStatus) : f.lastReason;
      }
      return SocketFailure(f, "read");
    case CURLE_SEND_ERROR:
      return SocketFailure(f, "write");
    default:
      return CurlText(f);
  }
}

base::Error RequestError(std::string_view method, std::string_view url, std::string_view cause) {
  std::string op = method.empty() ? std::string("Get") : std::string(method);
  for (std::size_t i = 1; i < op.size(); ++i) op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  return format::Errorf("%s %q: %s", op, RedactURL(url), cause);
}

}  // namespace webclient
