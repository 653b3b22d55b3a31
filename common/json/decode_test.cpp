/*
 * Checks DecodeText against the reading rules: case-insensitive keys, ignored unknown members and
 * trailing text, null leaving fields alone, raw JSON text for FromJSONText fields, and the exact
 * error messages. Settings nests Proxy through an optional, which exercises both the nested record
 * path and the record-name chain used in messages. RawText and Leveled cover the overload that
 * hands a member's JSON text to a reader.
 */
#include "json/decode.h"

#include <gtest/gtest.h>

namespace json {
namespace {

struct Proxy {
  std::string IP;
  std::int64_t Port = 0;
  void Decode(ObjectReader& r) {
    r.Field("IP", IP);
    r.Field("Port", Port);
  }
};

struct Settings {
  std::string Name;
  bool Enabled = false;
  int Count = 0;
  std::vector<std::string> Tags;
  std::optional<Proxy> Via;
  void Decode(ObjectReader& r) {
    r.Field("Name", Name);
    // The key is lower-case here and upper-case in the test text, so case folding is checked in
    // both directions.
    r.Field("enabled", Enabled);
    r.Field("Count", Count);
    r.Field("Tags", Tags);
    r.Field("Via", Via);
  }
};

TEST(DecodeText, ReadsLikeTheAgentsReaders) {
  Settings s;
  // Every key in this text differs in case from the key read. "unknown" has no field, and the
  // words after the object are ignored because only the first value is parsed.
  ASSERT_TRUE(DecodeText(R"({"name":"a","ENABLED":true,"count":3,"tags":["x",null],"via":{"ip":"h","port":8},
                            "unknown":1} trailing garbage)",
                         s, "Settings"));
  EXPECT_EQ(s.Name, "a");
  EXPECT_TRUE(s.Enabled);
  EXPECT_EQ(s.Count, 3);
  // The null array element becomes an empty string in its place.
  EXPECT_EQ(s.Tags, (std::vector<std::string>{"x", ""}));
  ASSERT_TRUE(s.Via.has_value());
  EXPECT_EQ(s.Via->IP, "h");
  EXPECT_EQ(s.Via->Port, 8);
}

TEST(DecodeText, NullLeavesFieldsAndAbsentObjectStaysAbsent) {
  Settings s;
  s.Name = "keep";
  // A null Via must not create the optional, and a null Name must not clear the value already set.
  ASSERT_TRUE(DecodeText(R"({"Name":null,"Via":null})", s, "Settings"));
  EXPECT_EQ(s.Name, "keep");
  EXPECT_FALSE(s.Via.has_value());
  // A top-level null is accepted and changes nothing.
  ASSERT_TRUE(DecodeText("null", s, "Settings"));
}

// Keeps the raw JSON text it was read from.
struct RawText {
  std::string raw = "unset";
  static RawText FromJSONText(std::string_view text) { return RawText{std::string(text)}; }
};

struct Leveled {
  RawText A, B, C;
  void Decode(ObjectReader& r) {
    r.Field("a", A);
    r.Field("b", B);
    r.Field("c", C);
  }
};

TEST(DecodeText, TextReadValuesTakeAnyJSONType) {
  Leveled l;
  // Key "A" matches field "a", and the string keeps its quotes and inner spaces. The array is
  // dumped again in compact form, and null leaves the default "unset".
  ASSERT_TRUE(DecodeText(R"({"A":" debug ","b":[1, {"x":null}],"c":null})", l, "Leveled"));
  EXPECT_EQ(l.A.raw, R"(" debug ")");
  EXPECT_EQ(l.B.raw, R"([1,{"x":null}])");
  EXPECT_EQ(l.C.raw, "unset");
}

TEST(DecodeText, Errors) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  // Messages carry the full record path, such as Settings.Via.Port in the nested case, and
  // describe a number by its literal.
  const Case cases[] = {
      {"wrong type", R"({"Count":"3"})",
       "json: cannot unmarshal string into Go struct field Settings.Count of type int"},
      {"fraction", R"({"Count":1.5})",
       "json: cannot unmarshal number 1.5 into Go struct field Settings.Count of type int"},
      {"nested", R"({"Via":{"Port":true}})",
       "json: cannot unmarshal bool into Go struct field Settings.Via.Port of type int64"},
      {"not an object", "[1]", "json: cannot unmarshal array into Go value of type Settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    auto status = DecodeText(c.text, s, "Settings");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Message(), c.want);
  }
  Settings s;
  // Empty, unfinished and non-JSON texts all fail in parsing, before any field is read.
  for (const char* bad : {"", "{", "x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DecodeText(bad, s, "Settings"));
  }
}

}  // namespace
}  // namespace json
