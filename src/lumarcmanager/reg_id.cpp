/*
 * Parses registration ids and takes the id out of the registration page's bar-separated reply.
 */
#include "lumarcmanager/reg_id.h"

#include <algorithm>
#include <charconv>

#include "format/format.h"

namespace lumarcmanager {

std::optional<std::uint64_t> ParseRegID(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The earlier digit check rejects signs, spaces and newlines. from_chars reports values above 64
  // bits as out of range, and 0 is refused here.
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

base::Result<std::string> ParseRegistrationReply(std::string_view body) {
  if (std::count(body.begin(), body.end(), '|') != 2) {
    return format::Errorf("failed to get proper response of legacy webpost, content: %v", body);
  }
  // With exactly two bars, rfind finds the second one, so "a|b|12345" gives "12345".
  const std::string_view id = body.substr(body.rfind('|') + 1);
  if (id.empty()) return format::Errorf("reg id is empty, content: %v", body);
  return std::string(id);
}

}  // namespace lumarcmanager
