/*
 * Turns JSON text into records. ParseFirst builds a Value from the first complete JSON value in
 * the text. Each ObjectReader Field overload looks its key up with Find, checks the member's JSON
 * type, and then either assigns the field or passes an error to Fail. Find matches keys
 * case-insensitively, keeps the last match and treats null as absent, so a missing or null member
 * leaves the field untouched. TypeError and Describe build the exact messages, naming the record
 * path and the expected type.
 */
#include "json/decode.h"

#include <limits>

#include "format/format.h"

namespace json {
namespace {

// Folds only ASCII A to Z, so every other byte, including each byte of a UTF-8 sequence, must
// match exactly. Different lengths never match: "Port" equals "port", but "Ports" does not.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The JSON type of a value in the decoder's wording ("number 1.5" names the literal).
std::string Describe(const Value& value) {
  switch (value.type()) {
    case Value::value_t::string: return "string";
    case Value::value_t::boolean: return "bool";
    case Value::value_t::array: return "array";
    case Value::value_t::object: return "object";
    case Value::value_t::null: return "null";
    // Numbers reach the default case, and dump prints the parsed literal, so 1.5 gives "number
    // 1.5" and 3 gives "number 3".
    default: return "number " + value.dump();
  }
}

}  // namespace

base::Result<Value> ParseFirst(std::string_view text) {
  Value result;
  // The DOM builder throws the parser's error with its message; it stays inside this function.
  nlohmann::detail::json_sax_dom_parser<Value> sax(result, /*allow_exceptions=*/true);
  try {
    // Non-strict: parsing stops after the first complete value.
    Value::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, /*strict=*/false);
  } catch (const Value::exception& e) {
    // Empty, unfinished or non-JSON text such as "", "{" or "x" ends here, and the library's
    // message becomes the error text.
    return base::Error(e.what());
  }
  return result;
}

const Value* ObjectReader::Find(std::string_view key) const {
  const Value* found = nullptr;
  // Scans every member instead of stopping at the first hit, so in {"port":1,"Port":2} the later 2
  // wins. Each lookup costs time linear in the object's size.
  for (const auto& [name, value] : object_.items()) {
    if (EqualFold(name, key)) found = &value;
  }
  // Only the last match decides, so a null after a real value for the same key hides that value
  // and the field stays unchanged.
  return found != nullptr && !found->is_null() ? found : nullptr;
}

base::Error ObjectReader::TypeError(const Value& value, std::string_view record, std::string_view key,
                                    std::string_view type) {
  // An empty key comes from Decode when the whole value is not an object and gives the shorter "Go
  // value of type Settings" form. Otherwise the record path and key are joined with a dot.
  if (key.empty()) {
    return format::Errorf("json: cannot unmarshal %s into Go value of type %s", Describe(value), record);
  }
  return format::Errorf("json: cannot unmarshal %s into Go struct field %s.%s of type %s", Describe(value), record,
                        key, type);
}

std::string ObjectReader::JSONText(const Value& value) {
  // Compact dump (indent -1). With ensure_ascii off, non-ASCII bytes stay as they are, and replace
  // substitutes invalid UTF-8 instead of throwing, so a member [1, {"x":null}] arrives as
  // [1,{"x":null}].
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Value::error_handler_t::replace);
}

void ObjectReader::Field(std::string_view key, std::string& out) {
  const Value* v = Find(key);
  if (v == nullptr) return;
  if (!v->is_string()) return Fail(TypeError(*v, record_, key, "string"));
  out = v->get<std::string>();
}

void ObjectReader::Field(std::string_view key, bool& out) {
  const Value* v = Find(key);
  if (v == nullptr) return;
  if (!v->is_boolean()) return Fail(TypeError(*v, record_, key, "bool"));
  out = v->get<bool>();
}

void ObjectReader::Field(std::string_view key, std::int64_t& out) {
  const Value* v = Find(key);
  if (v == nullptr) return;
  // Only integer literals that fit int64 pass. An unsigned value above INT64_MAX, such as
  // 18446744073709551615, and any float such as 1.5 or 3.0 fall through to the type error.
  if (v->is_number_integer() && !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX)) {
    out = v->get<std::int64_t>();
    return;
  }
  Fail(TypeError(*v, record_, key, "int64"));
}

void ObjectReader::Field(std::string_view key, int& out) {
  const Value* v = Find(key);
  if (v == nullptr) return;
  if (v->is_number_integer() && !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX)) {
    const auto wide = v->get<std::int64_t>();
    // Narrows after the int64 check: 3000000000 passes that check but fails this range test and is
    // reported as type int.
    if (wide >= std::numeric_limits<int>::min() && wide <= std::numeric_limits<int>::max()) {
      out = static_cast<int>(wide);
      return;
    }
  }
  Fail(TypeError(*v, record_, key, "int"));
}

void ObjectReader::Field(std::string_view key, std::vector<std::string>& out) {
  const Value* v = Find(key);
  if (v == nullptr) return;
  if (!v->is_array()) return Fail(TypeError(*v, record_, key, "[]string"));
  // Builds into a local vector, so a bad element leaves out unchanged rather than half filled.
  std::vector<std::string> items;
  for (const auto& item : *v) {
    // Null elements become empty strings and keep their positions: ["x",null] gives {"x",""}.
    if (item.is_null()) {
      items.emplace_back();
    } else if (item.is_string()) {
      items.push_back(item.get<std::string>());
    } else {
      // The message describes the offending element, not the array, but still names the field's
      // key with type string.
      return Fail(TypeError(item, record_, key, "string"));
    }
  }
  out = std::move(items);
}

}  // namespace json
