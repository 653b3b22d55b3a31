/*
 * Pins the exact bytes the encoder writes: field order, three-space indent, members dropped by
 * Empty::Omit, escaping of texts and keys, number formatting, and the coded errors of Serialize
 * and WriteFile. Inner, Outer and Site are small records whose Encode methods exercise the
 * ObjectWriter overloads. CodeOf and InnerOf pull the code and the inner message out of a coded
 * error, so failures compare as plain strings.
 */
#include "json/encode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <sstream>

#include "exception/exception.h"
#include "support/temp_dir.h"

namespace json {
namespace {

struct Inner {
  int Count = 0;
  // A raw Value lets the test nest a mixed array such as 1, "two", null.
  Value List;
  void Encode(ObjectWriter& w) const {
    w.Field("count", Count);
    w.Field("list", List);
  }
};

struct Outer {
  std::string Name;
  std::string Skipped;
  bool Flag = false;
  std::uint64_t Big = 0;
  Inner Nested;
  std::optional<Inner> Absent;
  void Encode(ObjectWriter& w) const {
    w.Field("name", Name);
    // An empty string with Omit is dropped, so "skipped" never appears in the expected text.
    w.Field("skipped", Skipped, Empty::Omit);
    w.Field("flag", Flag);
    // Big holds uint64 max in the test, so Omit keeps it.
    w.Field("big", Big, Empty::Omit);
    w.Field("nested", Nested);
    // Raw Values are written even when empty, printing as {} and [].
    w.Field("empty", Value::object());
    w.Field("none", Value::array());
    // An absent optional with Keep is written as null. The next member, which uses Omit,
    // disappears.
    w.Field("absent", Absent);
    w.Field("omitted", Absent, Empty::Omit);
  }
};

struct Site {
  bool IsMoveSiteInitiated = false;
  std::string MoveToSite;
  void Encode(ObjectWriter& w) const {
    w.Field("IsMoveSiteInitiated", IsMoveSiteInitiated);
    w.Field("MoveToSite", MoveToSite);
  }
};

std::string CodeOf(const base::Error& error) {
  const auto* coded = error.As<exception::Exception>();
  // Errors without a code come back marked with their message, so a mismatch shows what was
  // returned.
  return coded ? coded->GetErrorCode() : "not coded: " + error.Message();
}

std::string InnerOf(const base::Error& error) {
  const auto* coded = error.As<exception::Exception>();
  // Empty when the error has no code or no inner error.
  return coded && coded->GetInnerError() ? coded->GetInnerError()->Message() : "";
}

TEST(WriteByteStream, IndentsByThreeSpacesInFieldOrder) {
  Outer outer;
  outer.Name = "x";
  outer.Big = std::numeric_limits<std::uint64_t>::max();
  outer.Nested.Count = -3;
  outer.Nested.List = Value::array({1, "two", nullptr});
  auto text = WriteByteStream(outer);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "   \"name\": \"x\",\n"
            "   \"flag\": false,\n"
            "   \"big\": 18446744073709551615,\n"
            "   \"nested\": {\n"
            "      \"count\": -3,\n"
            "      \"list\": [\n"
            "         1,\n"
            "         \"two\",\n"
            "         null\n"
            "      ]\n"
            "   },\n"
            "   \"empty\": {},\n"
            "   \"none\": [],\n"
            "   \"absent\": null\n"
            "}\n");

  EXPECT_EQ(*WriteByteStream(Site{true, "4711"}),
            "{\n   \"IsMoveSiteInitiated\": true,\n   \"MoveToSite\": \"4711\"\n}\n");
  // A null record pointer writes null plus the line end.
  EXPECT_EQ(*WriteByteStream(static_cast<const Site*>(nullptr)), "null\n");
}

TEST(WriteByteStream, EscapesTextsAsTheAgentsWriterDoes) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"html", "a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"quote and backslash", "\"\\/", R"("\"\\/")"},
      {"short escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"other controls", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"delete stays", "\x7f", "\"\x7f\""},
      {"utf-8 stays", "\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
      {"line separators", "\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaa", "\"\\u2028\\u2029\xe2\x80\xaa\""},
      {"invalid byte", "a\xff" "b", R"("a\ufffdb")"},
      {"cut sequence", "\xe2\x80", R"("\ufffd\ufffd")"},
      {"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"overlong", "\xc0\xaf", R"("\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = WriteByteStream(Value(c.text));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.want + "\n");
  }
  // Keys are escaped the same way.
  EXPECT_EQ(*Marshal(Value{{"<k>", 1}}), R"({"\u003ck\u003e":1})");
}

TEST(WriteByteStream, WritesNumbersLikeGoAndRefusesNaN) {
  struct Case {
    double number;
    const char* want;
  };
  // Covers both edges of the fixed form (1e20 against 1e21, 0.000001 against 1e-7), a negative
  // exponent and negative zero.
  const Case cases[] = {{1.5, "1.5"}, {100, "100"}, {1e20, "100000000000000000000"}, {1e21, "1e+21"},
                        {0.000001, "0.000001"}, {1e-7, "1e-7"}, {-2.5e-10, "-2.5e-10"}, {-0.0, "-0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(*Marshal(Value(c.number)), c.want);
  }
  // A NaN nested inside an object still fails the whole write.
  auto failed = WriteByteStream(Value{{"x", std::nan("")}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(CodeOf(failed.error()), "ErrJSONFailedToSerialize");
  EXPECT_EQ(InnerOf(failed.error()), "json: unsupported value: NaN");
}

TEST(Marshal, IsCompactWithoutLineEnd) {
  Inner inner;
  inner.List = Value::array({1, Value::object()});
  EXPECT_EQ(*Marshal(inner), R"({"count":0,"list":[1,{}]})");
}

TEST(Serialize, WritesToTheStreamAndReportsAFailingOne) {
  std::ostringstream good;
  ASSERT_TRUE(Serialize(good, Site{false, ""}));
  EXPECT_EQ(good.str(), "{\n   \"IsMoveSiteInitiated\": false,\n   \"MoveToSite\": \"\"\n}\n");

  std::ostringstream broken;
  // With badbit set, the stream stays failed after write, and Serialize reports a short write.
  broken.setstate(std::ios::badbit);
  auto status = Serialize(broken, Site{});
  ASSERT_FALSE(status);
  EXPECT_EQ(CodeOf(status.error()), "ErrJSONFailedToSerialize");
  EXPECT_EQ(InnerOf(status.error()), "short write");
}

TEST(WriteFile, ReplacesTheWholeFile) {
  testsupport::TempDir dir;
  const std::string path = dir / "site.json";
  // Setting the umask makes the new file's mode predictable: 0666 masked by 022 is 0644.
  const mode_t oldMask = ::umask(022);
  // Writing the longer content first checks that the second write replaces the file, not just the
  // start of it.
  ASSERT_TRUE(WriteFile(path, Site{true, "a much longer site id than the next one"}));
  ASSERT_TRUE(WriteFile(path, Site{false, ""}));
  ::umask(oldMask);
  EXPECT_EQ(testsupport::ReadFile(path), "{\n   \"IsMoveSiteInitiated\": false,\n   \"MoveToSite\": \"\"\n}\n");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0644));
  // A single entry means no temporary file was left beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFile, Failures) {
  testsupport::TempDir dir;
  auto status = WriteFile("", Site{});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "JSONEmptyFilePath");
  EXPECT_FALSE(status.error().As<exception::Exception>()->GetInnerError().has_value());

  const std::string blocker = dir / "plain";
  testsupport::WriteFile(blocker, "old");
  // Using a regular file as a directory makes the open fail with "not a directory".
  status = WriteFile(blocker + "/site.json", Site{});
  ASSERT_FALSE(status);
  EXPECT_EQ(CodeOf(status.error()), "ErrJSONFileCreateError");
  EXPECT_EQ(InnerOf(status.error()), "open " + blocker + "/site.json: not a directory");

  // The failed write must leave the blocking file as it was and add nothing to the directory.
  EXPECT_EQ(testsupport::ReadFile(blocker), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace json
