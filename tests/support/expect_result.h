#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Checks a text result against a table row: the whole error text when an
// error is wanted, the whole value otherwise.
template <class Result>
void ExpectTextResult(const Result& got, bool wantError, const std::string& want) {
  if (wantError) {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message(), want);
  } else {
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, want);
  }
}

}  // namespace testsupport
