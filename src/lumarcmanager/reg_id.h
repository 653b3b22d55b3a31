#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumarcmanager {

// Reads a registration id: decimal digits only, above 0 and within 64 bits; anything else gives nothing.
std::optional<std::uint64_t> ParseRegID(std::string_view text);

// Takes the new registration id out of the registration page's reply "a|b|id": exactly three fields,
// the third not empty. The id is returned as received; ParseRegID checks its form.
base::Result<std::string> ParseRegistrationReply(std::string_view body);

}  // namespace lumarcmanager
