/*
 * Stores header values per exact key in an ordered map and supplies the name rules: token
 * validation, ASCII case-insensitive comparison and canonical capitalisation, which reshapes only
 * valid names.
 */
#include "protocol/headers.h"

#include <cstring>

namespace protocol {

std::string Headers::GetKeyValue(std::string_view key) const {
  auto it = map_.find(key);
  // A key set with an empty list is present but still gives "".
  if (it == map_.end() || it->second.empty()) return "";
  return it->second.front();
}

std::vector<std::string> Headers::GetKeyValues(std::string_view key) const {
  auto it = map_.find(key);
  if (it == map_.end()) return {};
  return it->second;
}

void Headers::SetKeyValue(const HeaderKey& key, std::string value) { map_[key] = {std::move(value)}; }

void Headers::SetKeyValues(const HeaderKey& key, std::vector<std::string> values) { map_[key] = std::move(values); }

void Headers::AddKeyValue(const HeaderKey& key, std::string value) { map_[key].push_back(std::move(value)); }

bool IsValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The NUL test is needed because strchr finds the string's own terminator when asked for '\0'.
    // Bytes above 127 fail both tests.
    if (!alnum && (c == '\0' || std::strchr("!#$%&'*+-.^_`|~", c) == nullptr)) return false;
  }
  return true;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string CanonicalHeaderKey(std::string_view name) {
  std::string key(name);
  if (!IsValidHeaderName(name)) return key;
  bool upper = true;
  for (char& c : key) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Any character after '-' uses up the capital: in "x1-2y" the '2' follows the dash, so 'y'
    // becomes lower case.
    upper = c == '-';
  }
  return key;
}

}  // namespace protocol
