/*
 * Checks that an error made by exception::New has the code alone as its text and exposes its code,
 * inner error and data. Under %v it adds the frame where it was made, and under %+v the whole
 * captured stack. The helpers sit at global scope and are not inlined, so their names appear in
 * the frames.
 */
#include "exception/exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "format/format.h"

// Outside any anonymous namespace, so that the frame can be named.
[[gnu::noinline]] base::Error MakeCodedErrorForTest() {
  base::Error made = exception::New("ErrFlushData", base::Error("short write"));
  volatile int afterCall = 0;  // keeps the call from becoming a tail call
  (void)afterCall;
  return made;
}

// Recurses depth times before calling New, so 41 of its calls lie above New. That is more than the
// 32 frames New keeps.
[[gnu::noinline]] base::Error MakeDeepCodedErrorForTest(int depth) {
  if (depth == 0) return exception::New("Deep");
  base::Error made = MakeDeepCodedErrorForTest(depth - 1);
  volatile int afterCall = 0;
  (void)afterCall;
  return made;
}

namespace exception {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

std::size_t CountFrames(const std::string& text) {
  std::size_t frames = 0;
  // Each frame's function line starts with a newline and two tabs. Searching again from at + 1
  // skips the match just counted.
  for (auto at = text.find("\n\t\t"); at != std::string::npos; at = text.find("\n\t\t", at + 1)) ++frames;
  return frames;
}

TEST(Exception, TextIsTheCodeAndAccessorsGiveItsParts) {
  const base::Error error = MakeCodedErrorForTest();
  EXPECT_EQ(error.Message(), "ErrFlushData");
  const auto* coded = error.As<Exception>();
  ASSERT_NE(coded, nullptr);
  EXPECT_EQ(coded->GetErrorCode(), "ErrFlushData");
  ASSERT_TRUE(coded->GetInnerError().has_value());
  EXPECT_EQ(coded->GetInnerError()->Message(), "short write");
  EXPECT_TRUE(coded->GetData().empty());
  EXPECT_EQ(format::Sprintf("failed: %s", error), "failed: ErrFlushData\n");
  EXPECT_EQ(format::Sprintf("%q", error), "\"ErrFlushData\"");
}

TEST(Exception, DefaultVerbShowsTheMakingFrameAndPlusShowsTheStack) {
  const base::Error error = MakeCodedErrorForTest();
  const std::string brief = format::Sprintf("%v", error);
  // The first frame is the function that called New, because New starts the kept stack at its own
  // return address.
  EXPECT_THAT(brief, MatchesRegex("ErrFlushData\n\t\tMakeCodedErrorForTest\\(\\)\n\t[^\n]+:0x[0-9a-f]+\nshort write\n"));

  const std::string detailed = format::Sprintf("%+v", error);
  EXPECT_TRUE(detailed.starts_with(brief.substr(0, brief.size() - std::string("short write\n").size())));
  EXPECT_GT(CountFrames(detailed), 1u);
  EXPECT_TRUE(detailed.ends_with("\nshort write\n"));
}

TEST(Exception, NestedCodedErrorsAndDataAreShown) {
  const base::Error inner = New("Inner");
  const base::Error outer = New("Outer", inner, {{"b", "2"}, {"a", "1"}});
  const std::string text = format::Sprintf("%v", outer);
  EXPECT_TRUE(text.starts_with("Outer\n\tdata-map[a:1 b:2]\n\t\t")) << text;
  EXPECT_THAT(text, HasSubstr("\nInner\n\t\t"));
  // There is one frame each for Outer and Inner, since %v prints only the first captured frame of
  // each error in the chain.
  EXPECT_EQ(CountFrames(text), 2u);
  // Inner's text already ends in a newline from its frame line, and Outer appends another after
  // it, giving two.
  EXPECT_TRUE(text.ends_with("\n\n")) << text;
}

TEST(Exception, KeepsAtMost32Frames) {
  const base::Error error = MakeDeepCodedErrorForTest(40);
  const std::string text = format::Sprintf("%+v", error);
  EXPECT_EQ(CountFrames(text), 32u);
  EXPECT_THAT(text, HasSubstr("MakeDeepCodedErrorForTest(int)"));
}

}  // namespace
}  // namespace exception
