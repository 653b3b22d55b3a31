#pragma once

#include <curl/curl.h>

#include "base/result.h"

namespace webclient {

// The libcurl functions the transport calls. libcurl is opened when the first
// request is about to be sent, so that runs which send none (Version, a request
// for no route) do not load its dependency tree at start-up.
struct CurlLibrary {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_free) free = nullptr;
};

// Opens the named libcurl and binds every function of the table; fails with
// "cannot load <soname>: <the loader's reason>".
base::Result<CurlLibrary> LoadCurlLibrary(const std::string& soname);

// Returns Debian's libcurl ("libcurl.so.4"), loaded and globally initialised
// on the first call; later calls return the same table or the same error.
const base::Result<CurlLibrary>& Curl();

}  // namespace webclient
