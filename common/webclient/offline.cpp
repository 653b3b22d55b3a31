/*
 * Prefixes a transport error with ErrClientOffline when its text contains any offline marker; the
 * match is a case-sensitive substring search.
 */
#include "webclient/offline.h"

#include <algorithm>

#include "format/format.h"

namespace webclient {

base::Error ClassifyOffline(const base::Error& error) {
  const std::string text = error.Message();
  const bool offline = std::any_of(OfflineErrorMarkers.begin(), OfflineErrorMarkers.end(),
                                   [&](std::string_view marker) { return text.find(marker) != std::string::npos; });
  if (!offline) return error;
  return format::Errorf("%s : %v", "ErrClientOffline", error);
}

}  // namespace webclient
