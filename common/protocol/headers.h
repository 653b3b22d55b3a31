#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The records of the standard-stream message protocol and the server that
// reads one request from the agent and writes one response back.
namespace protocol {

using HeaderKey = std::string;
using ResponseStatus = int;
using Parameters = std::map<std::string, std::vector<std::string>>;

// Header names mapped to their values in arrival order. Keys are compared
// byte for byte and iterate in ascending byte order.
class Headers {
 public:
  using Map = std::map<HeaderKey, std::vector<std::string>, std::less<>>;

  // Returns the first value of the key, or "" when it is absent or has no values.
  std::string GetKeyValue(std::string_view key) const;
  // Returns all values of the key; an empty list when it is absent.
  std::vector<std::string> GetKeyValues(std::string_view key) const;
  // Replaces the key's values with the one value.
  void SetKeyValue(const HeaderKey& key, std::string value);
  // Replaces the key's values with the given list.
  void SetKeyValues(const HeaderKey& key, std::vector<std::string> values);
  // Appends one value to the key's values.
  void AddKeyValue(const HeaderKey& key, std::string value);
  // Tells whether the key is present, even with no values.
  bool Has(std::string_view key) const { return map_.find(key) != map_.end(); }

  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }
  bool operator==(const Headers&) const = default;

 private:
  Map map_;
};

// Tells whether the text is a valid header name (an RFC 9110 token).
bool IsValidHeaderName(std::string_view name);

// Tells whether two texts are equal ignoring ASCII case, as header names and codings compare.
bool EqualFold(std::string_view a, std::string_view b);

// Returns the canonical form of a header name: the first letter and every
// letter after "-" upper case, the others lower case. A name holding a byte
// that is not valid in a header name is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

}  // namespace protocol
