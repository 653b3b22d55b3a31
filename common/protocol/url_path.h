#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace protocol {

// Returns the percent-decoded path of a request target, the part routes are
// matched on: "/a%20b?x=1" gives "/a b", an absolute target
// "http://host/p?q" gives "/p", "http://host" and other scheme forms without
// a "/" path give "", and "*" gives "*". Fails on a malformed percent escape
// and on a target that is none of these forms.
base::Result<std::string> RequestURLPath(std::string_view target);

}  // namespace protocol
