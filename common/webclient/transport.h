#pragma once

#include <cstddef>
#include <memory>

#include "base/result.h"
#include "webclient/config.h"
#include "webclient/message.h"

namespace webclient {

// Whether the server certificate is checked as the configuration says or always.
enum class CertificateCheck { AsConfigured, Always };

// The largest response body and header block a request accepts; a server that
// sends more gets the request failed rather than the process's memory.
inline constexpr std::size_t kMaxResponseBodyBytes = 16 << 20;
inline constexpr std::size_t kMaxResponseHeaderBytes = 1 << 20;

// Sends requests with libcurl under one transport configuration. Each
// transport keeps its own connection pool for its lifetime. The first
// transport opens libcurl (curl_library.h); where it cannot be opened, every
// request fails with the loader's reason, e.g. `Get "http://h/x": cannot load
// libcurl.so.4: libcurl.so.4: cannot open shared object file: ...`.
class Transport {
 public:
  Transport(Config config, CertificateCheck check);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends the request and reads the response to its end, whatever its status.
  // Errors read as Go's net/http words them, e.g.
  // `Get "http://127.0.0.1:1/x": dial tcp 127.0.0.1:1: connect: connection refused`,
  // with the URL's secrets masked.
  base::Result<Response> RoundTrip(const Request& request);

 private:
  struct Handle;
  Config config_;
  CertificateCheck check_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace webclient
