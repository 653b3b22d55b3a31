#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/decode.h"

// Writing records as JSON, byte for byte as the agent platform's own writers
// do: members in the record's order, "<", ">" and "&" escaped as \u003c,
// \u003e and \u0026, invalid UTF-8 as \ufffd. Failures are coded errors
// (exception::Exception) with the codes "JSONEmptyFilePath",
// "ErrJSONFileCreateError", "ErrJSONFailedToSerialize" and "ErrFlushData".
namespace json {

// Whether a member whose value is empty (text "", 0, false, absent record) is written.
enum class Empty { Keep, Omit };

class ObjectWriter;

// A record opts in to writing with a member `void Encode(json::ObjectWriter&) const`.
template <class T>
concept EncodableRecord = requires(const T& t, ObjectWriter& w) { t.Encode(w); };

inline Value ToValue(const Value& value) { return value; }
inline Value ToValue(std::nullptr_t) { return Value(); }
template <EncodableRecord T>
Value ToValue(const T& record);
// An absent record is written as null.
template <EncodableRecord T>
Value ToValue(const T* record);
template <EncodableRecord T>
Value ToValue(const std::shared_ptr<T>& record) {
  return ToValue(static_cast<const T*>(record.get()));
}
template <EncodableRecord T>
Value ToValue(const std::optional<T>& record) {
  return record ? ToValue(*record) : Value();
}

template <class T>
concept Encodable = requires(const T& t) { ToValue(t); };

// Collects the members of one JSON object in the order they are added.
class ObjectWriter {
 public:
  explicit ObjectWriter(Value& object) : object_(object) {}

  void Field(std::string_view key, std::string_view value, Empty empty = Empty::Keep) {
    if (empty == Empty::Keep || !value.empty()) Set(key, Value(std::string(value)));
  }
  void Field(std::string_view key, const std::string& value, Empty empty = Empty::Keep) {
    Field(key, std::string_view(value), empty);
  }
  // Keeps a literal from turning into a bool.
  void Field(std::string_view key, const char* value, Empty empty = Empty::Keep) {
    Field(key, std::string_view(value), empty);
  }
  void Field(std::string_view key, bool value, Empty empty = Empty::Keep) {
    if (empty == Empty::Keep || value) Set(key, Value(value));
  }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  void Field(std::string_view key, T value, Empty empty = Empty::Keep) {
    if (empty == Empty::Keep || value != 0) Set(key, Value(value));
  }
  // A value made elsewhere, such as a time already in its text form.
  void Field(std::string_view key, const Value& value) { Set(key, value); }
  template <EncodableRecord T>
  void Field(std::string_view key, const T& record) {
    Set(key, ToValue(record));
  }
  template <EncodableRecord T>
  void Field(std::string_view key, const std::optional<T>& record, Empty empty = Empty::Keep) {
    if (empty == Empty::Keep || record) Set(key, ToValue(record));
  }

 private:
  void Set(std::string_view key, Value value) { object_[std::string(key)] = std::move(value); }

  Value& object_;
};

template <EncodableRecord T>
Value ToValue(const T& record) {
  Value object = Value::object();
  ObjectWriter writer(object);
  record.Encode(writer);
  return object;
}

template <EncodableRecord T>
Value ToValue(const T* record) {
  return record ? ToValue(*record) : Value();
}

// Writes `value` to `out` with three spaces of indent per level, one member
// per line, ": " after each key and a newline at the end.
base::Status Serialize(std::ostream& out, const Value& value);
// Replaces the file at `path` with the indented JSON of `value`. The bytes go
// to a new file that is renamed over the old one, so a failure leaves the old
// file whole; an existing file keeps its mode, a new one gets 0666 less the umask.
base::Status WriteFile(const std::string& path, const Value& value);
// Returns the indented JSON of `value`, as Serialize writes it.
base::Result<std::string> WriteByteStream(const Value& value);
// Returns the compact JSON of `value`: no blanks, no line end.
base::Result<std::string> Marshal(const Value& value);

template <Encodable T>
  requires(!std::same_as<T, Value>)
base::Status Serialize(std::ostream& out, const T& value) {
  return Serialize(out, ToValue(value));
}
template <Encodable T>
  requires(!std::same_as<T, Value>)
base::Status WriteFile(const std::string& path, const T& value) {
  return WriteFile(path, ToValue(value));
}
template <Encodable T>
  requires(!std::same_as<T, Value>)
base::Result<std::string> WriteByteStream(const T& value) {
  return WriteByteStream(ToValue(value));
}
template <Encodable T>
  requires(!std::same_as<T, Value>)
base::Result<std::string> Marshal(const T& value) {
  return Marshal(ToValue(value));
}

}  // namespace json
