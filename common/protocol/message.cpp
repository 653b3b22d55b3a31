/*
 * Always sets the status; only when given an error does it replace the error-code and content-type
 * headers and turn the body into a plain-text report.
 */
#include "protocol/message.h"

#include "codec/base64.h"

namespace protocol {

void Response::SetError(ResponseStatus status, const std::optional<base::Error>& error) {
  Status = status;
  if (!error) return;
  Headers.SetKeyValue("Velvane-Plugin-Error-Code", error->Message());
  Headers.SetKeyValue("Content-Type", "text/plain");
  std::string body = error->Format('v', true);
  if (Body) body += "\nContent (Base64 Encoded):\n" + codec::EncodeBase64(*Body);
  Body = std::move(body);
}

}  // namespace protocol
