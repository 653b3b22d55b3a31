/*
 * Turns a Response into the exact bytes written out. These are a status line, a fixed "Connection:
 * close", header lines from a copy of the response's headers with the request ID set and a sniffed
 * type added, an empty line, and the body. No length framing is emitted, so the body runs to the
 * end of the output.
 */
#include "protocol/response_writer.h"


#include "protocol/sniff.h"
#include "protocol/status_text.h"

namespace protocol {
namespace {

// The body ends where the output ends, so a framing header would only mislead the reader.
bool IsFramingHeader(std::string_view name) {
  return EqualFold(name, "Content-Length") || EqualFold(name, "Transfer-Encoding") || EqualFold(name, "Trailer");
}

// Line breaks become blanks so a value cannot start a new header line; "line\r\nbreak" becomes
// "line  break", and "\r\n" trims to empty.
std::string CleanValue(std::string value) {
  for (char& c : value) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

std::string StatusLine(ResponseStatus status) {
  std::string reason(StatusText(status));
  if (reason.empty()) reason = "status code " + std::to_string(status);
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
}

}  // namespace

base::Result<std::string> SerializeResponse(const Response& response) {
  if (response.Status < 100 || response.Status > 999) {
    return base::Error("invalid response status " + std::to_string(response.Status));
  }
  // The copy leaves the caller's headers untouched; SetKeyValue then replaces any stale
  // X-Request-Id, writing an empty one when TransactionID is empty.
  Headers image = response.Headers;
  image.SetKeyValue("X-Request-Id", response.TransactionID);
  const bool hasBody = response.Body && !response.Body->empty();
  if (hasBody && !image.Has("Content-Type")) {
    image.SetKeyValue("Content-Type", std::string(DetectContentType(*response.Body)));
  }

  std::string out = StatusLine(response.Status);
  out += "Connection: close\r\n";
  for (const auto& [name, values] : image) {
    if (!IsValidHeaderName(name) || IsFramingHeader(name)) continue;
    for (const auto& value : values) out += name + ": " + CleanValue(value) + "\r\n";
  }
  out += "\r\n";
  if (hasBody) out += *response.Body;
  return out;
}

}  // namespace protocol
