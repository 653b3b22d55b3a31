/*
 * Checks Sprintf's output for each verb and for Go's mismatch, missing, extra and no-verb markers.
 * It also covers records described through Fields with and without field names, and width, flags
 * and precision. Errorf is checked to carry the formatted text as its message.
 */
#include "format/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace format {
namespace {

struct Inner {
  std::string Name = "n";
  void Describe(Fields& f) const { f.Add("Name", Name); }
};

// Describe hands each field to Fields in order, and each is printed as it is added. Outer's nested
// Inner and its list therefore appear inside Outer's braces.
struct Outer {
  std::string Host = "h";
  int Port = 8080;
  bool On = true;
  Inner In;
  std::vector<std::string> List{"a", "b"};
  void Describe(Fields& f) const {
    f.Add("Host", Host);
    f.Add("Port", Port);
    f.Add("On", On);
    f.Add("In", In);
    f.Add("List", List);
  }
};

TEST(Sprintf, VerbsAndMarkers) {
  const base::Error err("boom");
  const Outer outer;
  const Outer* null_outer = nullptr;
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  // In "50% off" the space is read as a flag and 'o' as the verb, which has no argument, so the
  // marker replaces "% o". In the width case, %03d of -5 puts one zero after the sign. %.2s of
  // "héllo" keeps two characters, three bytes, because precision counts UTF-8 characters.
  const std::vector<Case> cases = {
      {"text", Sprintf("%s|%v", "x", std::string("y")), "x|y"},
      {"signed", Sprintf("%d %v", -42, std::int64_t{INT64_MIN}), "-42 -9223372036854775808"},
      {"unsigned", Sprintf("%d", std::uint64_t{18446744073709551615ULL}), "18446744073709551615"},
      {"bool", Sprintf("%t %v", true, false), "true false"},
      {"error", Sprintf("%v %s %+v", err, err, err), "boom boom boom"},
      {"quote", Sprintf("%q", "a\"b\\c\n\x01é"), "\"a\\\"b\\\\c\\n\\x01é\""},
      {"percent", Sprintf("100%%"), "100%"},
      {"no args still formats", Sprintf("50% off"), "50%!o(MISSING)ff"},
      {"wrong verb for text", Sprintf("%d", "x"), "%!d(string=x)"},
      {"wrong verb for int", Sprintf("%s", 5), "%!s(int=5)"},
      {"wrong verb for bool", Sprintf("%d", true), "%!d(bool=true)"},
      {"unknown verb", Sprintf("%z", "x"), "%!z(string=x)"},
      {"missing", Sprintf("%s and %s", "a"), "a and %!s(MISSING)"},
      {"extra", Sprintf("%s", "a", 1, "b"), "a%!(EXTRA int=1, string=b)"},
      {"no verb", Sprintf("trailing %"), "trailing %!(NOVERB)"},
      {"record", Sprintf("%v", outer), "{h 8080 true {n} [a b]}"},
      {"record with names", Sprintf("%+v", outer), "{Host:h Port:8080 On:true In:{Name:n} List:[a b]}"},
      {"pointer to record", Sprintf("%+v", &outer), "&{Host:h Port:8080 On:true In:{Name:n} List:[a b]}"},
      {"null pointer", Sprintf("%v", null_outer), "<nil>"},
      {"nil", Sprintf("%v %s", Nil{}, nullptr), "<nil> %!s(<nil>)"},
      {"list quoted", Sprintf("%q", std::vector<std::string>{"a", "b"}), "[\"a\" \"b\"]"},
      {"width", Sprintf("[%5s][%-4d][%03d][%.2s]", "ab", 7, -5, "héllo"), "[   ab][7   ][-05][hé]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Errorf, CarriesFormattedText) {
  const base::Error inner("EOF");
  // Errorf builds its text with Sprintf, so %v of a plain error prints its message.
  EXPECT_EQ(Errorf("failed to read %s: %v", "cfg.json", inner).Message(), "failed to read cfg.json: EOF");
}

}  // namespace
}  // namespace format
