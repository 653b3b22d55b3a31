/*
 * Tests SharedLibrary against zlib: binding a real function, and the error texts for a missing
 * library and a missing symbol.
 */
#include "base/shared_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using ZlibVersion = decltype(zlibVersion);

TEST(SharedLibrary, BindsAFunctionOfAnOpenedLibrary) {
  auto zlib = base::SharedLibrary::Open("libz.so.1");
  ASSERT_TRUE(zlib.ok()) << zlib.error().Message();
  ZlibVersion* version = nullptr;
  ASSERT_TRUE(zlib->Bind(version, "zlibVersion").ok());
  // Calls through the bound pointer and compares with the version the zlib header was compiled
  // with.
  EXPECT_STREQ(version(), ZLIB_VERSION);
}

TEST(SharedLibrary, NamesTheLibraryAndTheLoadersReasonOnFailure) {
  auto missing = base::SharedLibrary::Open("libprovkit-missing.so.0");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message(),
            "cannot load libprovkit-missing.so.0: libprovkit-missing.so.0: cannot open shared object file: No such "
            "file or directory");

  auto zlib = base::SharedLibrary::Open("libz.so.1");
  ASSERT_TRUE(zlib.ok()) << zlib.error().Message();
  ZlibVersion* version = nullptr;
  const auto bound = zlib->Bind(version, "provkit_no_such_function");
  ASSERT_FALSE(bound.ok());
  EXPECT_TRUE(bound.error().Message().starts_with("cannot load libz.so.1: "));
  EXPECT_TRUE(bound.error().Message().ends_with("libz.so.1: undefined symbol: provkit_no_such_function"));
  // Bind returns before assigning when the lookup fails, so the pointer keeps its earlier null.
  EXPECT_EQ(version, nullptr);
}

}  // namespace
