/*
 * Opens libcurl at run time and fills a table of its function pointers; Curl keeps one
 * process-wide result, so every caller shares the same table or the same load error.
 */
#include "webclient/curl_library.h"

#include "base/shared_library.h"

namespace webclient {

base::Result<CurlLibrary> LoadCurlLibrary(const std::string& soname) {
  auto library = base::SharedLibrary::Open(soname);
  if (!library) return library.error();
  CurlLibrary curl;
  // Every Bind in the list runs before any is checked, and the first failure in list order is
  // returned; the table is handed out only when all fifteen symbols bound.
  for (const base::Status& bound : {
           library->Bind(curl.global_init, "curl_global_init"),
           library->Bind(curl.easy_init, "curl_easy_init"),
           library->Bind(curl.easy_reset, "curl_easy_reset"),
           library->Bind(curl.easy_cleanup, "curl_easy_cleanup"),
           library->Bind(curl.easy_setopt, "curl_easy_setopt"),
           library->Bind(curl.easy_perform, "curl_easy_perform"),
           library->Bind(curl.easy_getinfo, "curl_easy_getinfo"),
           library->Bind(curl.easy_strerror, "curl_easy_strerror"),
           library->Bind(curl.slist_append, "curl_slist_append"),
           library->Bind(curl.slist_free_all, "curl_slist_free_all"),
           library->Bind(curl.url, "curl_url"),
           library->Bind(curl.url_cleanup, "curl_url_cleanup"),
           library->Bind(curl.url_set, "curl_url_set"),
           library->Bind(curl.url_get, "curl_url_get"),
           library->Bind(curl.free, "curl_free")}) {
    if (!bound) return bound.error();
  }
  return curl;
}

const base::Result<CurlLibrary>& Curl() {
  // A function-local static: loaded once, also when several threads ask first.
  static const base::Result<CurlLibrary> loaded = [] {
    auto curl = LoadCurlLibrary("libcurl.so.4");
    // Global initialisation runs only after a successful load, and a failed load is kept as well,
    // so later calls do not retry it.
    if (curl) curl->global_init(CURL_GLOBAL_DEFAULT);
    return curl;
  }();
  return loaded;
}

}  // namespace webclient
