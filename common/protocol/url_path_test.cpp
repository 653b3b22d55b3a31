/*
 * Table test of RequestURLPath. Each row gives a target and either the decoded path or the full
 * error text, and SCOPED_TRACE names the failing target.
 */
#include "protocol/url_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_result.h"

namespace protocol {
namespace {

TEST(RequestURLPath, Table) {
  struct Case {
    std::string target;
    std::string want;  // the path, or the whole error text when wantError
    bool wantError;
  };
  // The rows show an escape in the query ignored, '+' left as is, and a "//" path kept when there
  // is no scheme. They also show "mailto:someone" giving "" because its rest lacks a leading '/',
  // and each of the three escape errors.
  const std::vector<Case> cases = {
      {"/provkit/installLumarc", "/provkit/installLumarc", false},
      {"/provkit/installLumarc?x=1&y=2", "/provkit/installLumarc", false},
      {"/a%20b%2Fc?q=%zz", "/a b/c", false},
      {"/a+b", "/a+b", false},
      {"//double/slash", "//double/slash", false},
      {"/", "/", false},
      {"*", "*", false},
      {"http://host/provkit/x?y", "/provkit/x", false},
      {"http://host", "", false},
      {"http://host?q", "", false},
      {"mailto:someone", "", false},
      {"/a%zz", "malformed HTTP request: invalid URL escape", true},
      {"/a%2", "malformed HTTP request: invalid URL escape", true},
      {"/a%", "malformed HTTP request: invalid URL escape", true},
      {"provkit/x", "malformed HTTP request: invalid URI for request", true},
      {"?q", "malformed HTTP request: invalid URI for request", true},
      {":x", "malformed HTTP request: invalid URI for request", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    testsupport::ExpectTextResult(RequestURLPath(c.target), c.wantError, c.want);
  }
}

}  // namespace
}  // namespace protocol
