#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "webclient/url.h"

namespace webclient {

// What is known about a transfer that libcurl ended with an error.
struct TransferFailure {
  CURLcode code = CURLE_OK;
  long osErrno = 0;
  std::string curlMessage;     // libcurl's error buffer, else its text for the code
  long certificateResult = 0;  // OpenSSL's verification result
  std::string lastReason;      // reason phrase of the last status line received
  long connectStatus = 0;      // status of a refused proxy tunnel
  std::optional<Endpoint> target;
  std::optional<Endpoint> proxy;  // set when the request went through a proxy
  bool tcpConnected = false;
  bool headersComplete = false;
  bool overallTimeoutReached = false;
  bool headersTooLarge = false;
  bool bodyTooLarge = false;
};

// Words the cause of a failed transfer as Go's net/http does, in lower case,
// e.g. "dial tcp: lookup nohost.invalid: no such host".
std::string DescribeFailure(const TransferFailure& failure);

// Makes Go's url.Error text: `<Method> "<url>": <cause>`, the method with only
// its first letter capital and the URL with its secrets masked.
base::Error RequestError(std::string_view method, std::string_view url, std::string_view cause);

}  // namespace webclient
