#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

// Reading JSON into records the way every reader of the system does: only the
// first JSON value of a text counts, keys match without regard to case (the
// last matching member wins), unknown keys are ignored, null leaves a field as
// it is, and a value of the wrong JSON type is an error.
namespace json {

using Value = nlohmann::ordered_json;

// Parses the first JSON value of `text`; whatever follows it is ignored.
base::Result<Value> ParseFirst(std::string_view text);

class ObjectReader;

template <class T>
concept DecodableRecord = requires(T& t, ObjectReader& r) { t.Decode(r); };

// A value read from a member's JSON text by a reader that never fails, such as a log level.
template <class T>
concept ReadFromJSONText = requires(std::string_view raw) {
  { T::FromJSONText(raw) } -> std::same_as<T>;
};

// Reads the members of one JSON object into fields; keeps the first error.
class ObjectReader {
 public:
  ObjectReader(const Value& object, std::string_view record_name) : object_(object), record_(record_name) {}

  void Field(std::string_view key, std::string& out);
  void Field(std::string_view key, bool& out);
  void Field(std::string_view key, std::int64_t& out);
  void Field(std::string_view key, int& out);
  void Field(std::string_view key, std::vector<std::string>& out);
  template <DecodableRecord T>
  void Field(std::string_view key, T& out) {
    if (const Value* v = Find(key)) DecodeInto(*v, out, key);
  }
  template <ReadFromJSONText T>
  void Field(std::string_view key, T& out) {
    if (const Value* v = Find(key)) out = T::FromJSONText(JSONText(*v));
  }
  template <DecodableRecord T>
  void Field(std::string_view key, std::optional<T>& out) {
    const Value* v = Find(key);
    if (v == nullptr || v->is_null()) return;
    if (!out) out.emplace();
    DecodeInto(*v, *out, key);
  }

  const std::optional<base::Error>& error() const { return error_; }

  // Decodes `value` into a record: an object fills its fields, null changes nothing.
  template <DecodableRecord T>
  static base::Status Decode(const Value& value, T& out, std::string_view record_name) {
    if (value.is_null()) return base::Ok();
    if (!value.is_object()) return TypeError(value, record_name, "", "object");
    ObjectReader reader(value, record_name);
    out.Decode(reader);
    if (reader.error_) return *reader.error_;
    return base::Ok();
  }

 private:
  // The last member whose key equals `key` without regard to case; null members count as absent.
  const Value* Find(std::string_view key) const;
  template <DecodableRecord T>
  void DecodeInto(const Value& v, T& out, std::string_view key) {
    if (auto status = Decode(v, out, std::string(record_).append(".").append(key)); !status) Fail(status.error());
  }
  void Fail(base::Error error) {
    if (!error_) error_ = std::move(error);
  }
  static std::string JSONText(const Value& value);
  static base::Error TypeError(const Value& value, std::string_view record, std::string_view key,
                               std::string_view type);

  const Value& object_;
  std::string_view record_;
  std::optional<base::Error> error_;
};

// Parses the first JSON value of `text` and decodes it into `out`.
template <DecodableRecord T>
base::Status DecodeText(std::string_view text, T& out, std::string_view record_name) {
  auto value = ParseFirst(text);
  if (!value) return value.error();
  return ObjectReader::Decode(*value, out, record_name);
}

}  // namespace json
