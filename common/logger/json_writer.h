#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace logger {

// Appends JSON tokens to a text with no space between them, placing the commas.
// The log-object form escapes only what JSON requires; the plain form also
// escapes <, >, &, U+2028 and U+2029 as \u sequences. Invalid UTF-8 becomes U+FFFD.
class JsonWriter {
 public:
  enum class Form { LogObject, Plain };

  JsonWriter(std::string& out, Form form) : out_(out), form_(form) {}

  void BeginObject();
  void EndObject();
  // Writes a key; the value written next belongs to it.
  void Key(std::string_view key);
  void String(std::string_view text);
  void Int(std::int64_t value);
  // Writes a value that is already JSON text.
  void Raw(std::string_view json);
  // Writes the member only when `text` is not empty.
  void StringIfSet(std::string_view key, std::string_view text);

 private:
  void separate();

  std::string& out_;
  Form form_;
  bool first_ = true;  // no value yet in the innermost open object
};

}  // namespace logger
