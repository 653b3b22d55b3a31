#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

// A printf-style formatter with Go's verbs: %s %d %v %+v %q %t and %%, plus Go's
// markers for verbs and arguments that do not match (%!d(string=x),
// %!s(MISSING), %!(EXTRA string=x)). Every message, log line and error text
// of the system is made here.
namespace format {

class Arg;

// Receives the fields of a record that describes itself, in declaration order.
// A record type opts in with a member `void Describe(format::Fields&) const`.
class Fields {
 public:
  virtual ~Fields() = default;
  // Adds one field; the value is printed at once, so temporaries are safe.
  virtual void Add(std::string_view name, const Arg& value) = 0;
};

template <class T>
concept Describable = requires(const T& t, Fields& f) { t.Describe(f); };

struct Nil {};  // Go's nil: %v prints <nil>.

// A type-erased reference to one argument. It does not own what it refers to:
// build it only for the duration of one formatting call.
class Arg {
 public:
  enum class Kind { Text, Signed, Unsigned, Bool, Error, Record, List, Nil };

  Arg(const char* text) : Arg(std::string_view(text)) {}
  Arg(std::string_view text) : kind_(Kind::Text), type_("string"), text_(text) {}
  Arg(const std::string& text) : Arg(std::string_view(text)) {}
  Arg(bool value) : kind_(Kind::Bool), type_("bool"), bool_(value) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Arg(T value) : type_(IntegerTypeName<T>()) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Signed;
      signed_ = value;
    } else {
      kind_ = Kind::Unsigned;
      unsigned_ = value;
    }
  }
  Arg(const base::Error& error) : kind_(Kind::Error), type_("error"), error_(&error) {}
  Arg(Nil) : kind_(Kind::Nil), type_("nil") {}
  Arg(std::nullptr_t) : Arg(Nil{}) {}
  template <Describable T>
  Arg(const T& record) : kind_(Kind::Record), type_("struct") {
    record_ = {&record, [](const void* r, Fields& f) { static_cast<const T*>(r)->Describe(f); }, false};
  }
  // A pointer to a record prints as &{...}, a null one as <nil>.
  template <Describable T>
  Arg(const T* record) : Arg(record ? Arg(*record) : Arg(Nil{})) {
    if (record) record_.pointer = true;
  }
  template <Describable T>
  Arg(const std::shared_ptr<T>& record) : Arg(static_cast<const T*>(record.get())) {}
  template <class T>
  Arg(const std::optional<T>& value) : Arg(value ? Arg(*value) : Arg(Nil{})) {}
  template <class T>
  Arg(const std::vector<T>& items) : kind_(Kind::List), type_("list") {
    list_ = {items.data(), items.size(), [](const void* data, std::size_t i) { return Arg(static_cast<const T*>(data)[i]); }};
  }

  Kind kind() const { return kind_; }
  // The Go-like type name shown in mismatch markers.
  std::string_view type() const { return type_; }
  std::string_view text() const { return text_; }
  std::int64_t signed_value() const { return signed_; }
  std::uint64_t unsigned_value() const { return unsigned_; }
  bool bool_value() const { return bool_; }
  const base::Error& error() const { return *error_; }
  bool is_pointer() const { return record_.pointer; }
  void describe(Fields& fields) const { record_.describe(record_.object, fields); }
  std::size_t size() const { return list_.size; }
  Arg at(std::size_t i) const { return list_.at(list_.data, i); }

 private:
  template <class T>
  static constexpr const char* IntegerTypeName() {
    if constexpr (std::is_signed_v<T>) {
      return sizeof(T) == 8 ? "int64" : sizeof(T) == 4 ? "int" : sizeof(T) == 2 ? "int16" : "int8";
    } else {
      return sizeof(T) == 8 ? "uint64" : sizeof(T) == 4 ? "uint32" : sizeof(T) == 2 ? "uint16" : "uint8";
    }
  }

  struct RecordRef {
    const void* object = nullptr;
    void (*describe)(const void*, Fields&) = nullptr;
    bool pointer = false;
  };
  struct ListRef {
    const void* data = nullptr;
    std::size_t size = 0;
    Arg (*at)(const void*, std::size_t) = nullptr;
  };

  Kind kind_ = Kind::Nil;
  const char* type_ = "";
  std::string_view text_;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  bool bool_ = false;
  const base::Error* error_ = nullptr;
  RecordRef record_;
  ListRef list_;
};

// Formats `format` with `args`, appending to `out`.
void Append(std::string& out, std::string_view format, std::span<const Arg> args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  std::string out;
  if constexpr (sizeof...(A) == 0) {
    Append(out, format, {});
  } else {
    const Arg list[] = {Arg(args)...};
    Append(out, format, list);
  }
  return out;
}

// Makes an error whose text is the formatted message.
template <class... A>
base::Error Errorf(std::string_view format, const A&... args) {
  return base::Error(Sprintf(format, args...));
}

// Go's strconv.Quote: the text in double quotes with backslash escapes.
std::string Quote(std::string_view text);

// Returns the length of the valid UTF-8 sequence at `text[i]`, or 0 when the
// bytes there are not one (Go then takes one byte as U+FFFD).
std::size_t Utf8Length(std::string_view text, std::size_t i);

}  // namespace format
