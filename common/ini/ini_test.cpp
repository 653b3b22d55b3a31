/*
 * Tests the INI reader and writer case by case, checks that the compact form survives a second
 * rewrite, and that written values read back unchanged. Rewrite parses and serializes in one step
 * and returns the error text, prefixed by the failing stage, in place of the output, so a single
 * comparison shows either result.
 */
#include "ini/ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ini {
namespace {

std::string Rewrite(std::string_view text) {
  auto file = File::Parse(text);
  if (!file) return "parse error: " + file.error().Message();
  auto out = file->Serialize();
  return out ? *out : "write error: " + out.error().Message();
}

TEST(IniReadTest, Values) {
  struct Case {
    std::string name;
    std::string line;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain", "k=v", "v"},
      {"colon delimiter", "k:v", "v"},
      {"first delimiter wins", "k=a:b=c", "a:b=c"},
      {"spaces around", "  k \t=  v w  ", "v w"},
      {"empty", "k=", ""},
      {"semicolon comment", "k=v ; note", "v"},
      {"hash comment", "k=v#note", "v"},
      {"double quotes", R"(k="v w")", "v w"},
      {"single quotes", "k=' v '", " v "},
      {"quoted with comment after", R"(k="v" ; note)", "v"},
      {"quoted comment characters", R"(k="a;b#c")", "a;b#c"},
      {"other quote inside kept", R"(k="a"b")", R"("a"b")"},
      {"unbalanced quote kept", R"(k="abc)", R"("abc)"},
      {"mixed quotes kept", R"(k="abc')", R"("abc')"},
      {"empty quotes", R"(k="")", ""},
      {"carriage return line end", "k=v\r", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each line sits under a header and ends with a line feed, the usual shape in a file.
    auto file = File::Parse("[S]\n" + c.line + "\n");
    ASSERT_TRUE(file) << file.error().Message();
    const std::string* value = file->Find("S")->Find("k");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, c.want);
  }
}

TEST(IniReadTest, SectionsAndNames) {
  // Covers a leading byte-order mark, a header name with spaces, a repeated header and a name
  // differing only in case.
  auto file = File::Parse("\xEF\xBB\xBFtop=1\n[A]\na=2\n[ B ]\nb=3\n[A]\nc=4\n[b]\nb=5\n");
  ASSERT_TRUE(file) << file.error().Message();
  EXPECT_EQ(*file->Find("")->Find("top"), "1");
  EXPECT_EQ(*file->Find("A")->Find("a"), "2");
  EXPECT_EQ(*file->Find("A")->Find("c"), "4");  // a repeated header continues the section
  EXPECT_EQ(*file->Find("B")->Find("b"), "3");
  EXPECT_EQ(*file->Find("b")->Find("b"), "5");  // names are case-sensitive
  // A section's name is not one of its keys.
  EXPECT_EQ(file->Find("A")->Find("A"), nullptr);
  EXPECT_EQ(file->Find("missing"), nullptr);
}

TEST(IniReadTest, Errors) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  // Line numbers count from 1 and include header lines; the binary input fails at its first line
  // because no delimiter appears there.
  const std::vector<Case> cases = {
      {"unclosed section", "[A]\nk=v\n[B\n", "line 3: unclosed section"},
      {"no delimiter", "k=v\njust words\n", "line 2: key-value delimiter not found"},
      {"empty key", "[A]\n = v\n", "line 2: empty key name"},
      {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), "line 1: key-value delimiter not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = File::Parse(c.text);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().Message(), c.want);
  }
}

TEST(IniWriteTest, CompactForm) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  // In the comments case, the note after a=1 is dropped by the reader, and "; about B", with no
  // empty line before [B], becomes B's leading comment, written after the separating empty line.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"spaces around delimiters removed", "[A]\na = 1\nb : 2\n\n\n[B]\nc=  3  \n", "[A]\na=1\nb=2\n\n[B]\nc=3\n"},
      {"default section first without header", "x=1\n[A]\na=1\n", "x=1\n\n[A]\na=1\n"},
      {"comments kept in place", "; top\n[A]\n# about a\na=1 ; dropped\n; about B\n[B]\nb=2\n; tail\n",
       "; top\n[A]\n# about a\na=1\n\n; about B\n[B]\nb=2\n; tail\n"},
      {"empty section kept", "[A]\n[B]\nb=1\n", "[A]\n\n[B]\nb=1\n"},
      {"values quoted where the reader would change them", "[A]\na=\" x\"\nb='a;b'\nc='\"q\"'\nd=\"it's\"\n",
       "[A]\na=\" x\"\nb=\"a;b\"\nc='\"q\"'\nd=it's\n"},
      {"comments before an empty line stay with their section", "[A]\na=1\n; tail of A\n\n; about B\n[B]\nb=2\n",
       "[A]\na=1\n; tail of A\n\n; about B\n[B]\nb=2\n"},
      {"first key beginning with the bytes of a byte-order mark", "\n\xEF\xBB\xBFk=1\n",
       "\xEF\xBB\xBF\xEF\xBB\xBFk=1\n"},
  };
  // In the byte-order-mark case the text starts with an empty line, so the mark bytes stay in the
  // key and the writer puts a mark of its own in front.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rewrite(c.in), c.want);
    // Rewriting the output again must return it unchanged.
    EXPECT_EQ(Rewrite(c.want), c.want);  // the compact form is stable
  }
}

TEST(IniWriteTest, SetAppendsMissingSectionsAndKeys) {
  auto file = File::Parse("[A]\na=1\nb=2\n[B]\nc=3\n");
  ASSERT_TRUE(file);
  // An existing key keeps its position, a new key goes to its section's end, a new section follows
  // the others, and the default section is rendered first although it was set last.
  file->SectionOrAppend("A").Set("a", "9");
  file->SectionOrAppend("A").Set("z", "new");
  file->SectionOrAppend("C").Set("RegID", "");
  file->SectionOrAppend("").Set("top", "t");
  auto out = file->Serialize();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "top=t\n\n[A]\na=9\nb=2\nz=new\n\n[B]\nc=3\n\n[C]\nRegID=\n");
}

TEST(IniWriteTest, ValuesThatCannotBeWritten) {
  struct Case {
    std::string name;
    std::string section;
    std::string value;
    std::string want;
  };
  // Without the check, "1\n[B]" would read back as a new header; line breaks are refused before
  // any quoting is tried.
  const std::vector<Case> cases = {
      {"line feed", "A", "1\n[B]", R"(key "k" of section "A" holds a line break)"},
      {"carriage return", "A", "1\r", R"(key "k" of section "A" holds a line break)"},
      {"section name line break", "A\n", "1", R"(section name "A\n" holds a line break)"},
      {"both quotes and a comment character", "A", R"(a"b'c;)", R"(value of key "k" of section "A" cannot be quoted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File file;
    file.SectionOrAppend(c.section).Set("k", c.value);
    auto out = file.Serialize();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().Message(), c.want);
  }
}

TEST(IniWriteTest, WrittenValuesReadBackUnchanged) {
  // One value for each reason to quote, plus values that need the other quote, hold an inner quote
  // or carry extra delimiters.
  const std::vector<std::string> values = {"", "plain", " lead", "trail\t", "a;b", "#x", "\"q\"", "'s'", "a\"b", "x=y:z"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    File file;
    file.SectionOrAppend("S").Set("k", value);
    auto text = file.Serialize();
    ASSERT_TRUE(text) << text.error().Message();
    auto back = File::Parse(*text);
    ASSERT_TRUE(back);
    // Each value must come back exactly as it was set.
    EXPECT_EQ(*back->Find("S")->Find("k"), value);
  }
}

}  // namespace
}  // namespace ini
