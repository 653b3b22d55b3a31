/*
 * Checks that Curl loads the system libcurl once and that a missing library reports the loader's
 * own message.
 */
#include "webclient/curl_library.h"

#include <gtest/gtest.h>

namespace {

TEST(CurlLibrary, LoadsDebiansLibcurlOnce) {
  const auto& curl = webclient::Curl();
  ASSERT_TRUE(curl.ok()) << curl.error().Message();
  // Same address: the second call returns the cached static rather than loading again.
  EXPECT_EQ(&webclient::Curl(), &curl);
  EXPECT_STREQ(curl->easy_strerror(CURLE_COULDNT_CONNECT), "Couldn't connect to server");
}

TEST(CurlLibrary, FailsWithTheLoadersReasonWhenLibcurlIsMissing) {
  const auto curl = webclient::LoadCurlLibrary("libcurl-provkit-missing.so.4");
  ASSERT_FALSE(curl.ok());
  EXPECT_EQ(curl.error().Message(),
            "cannot load libcurl-provkit-missing.so.4: libcurl-provkit-missing.so.4: cannot open shared object file: "
            "No such file or directory");
}

}  // namespace
