/*
 * Checks SetError using a test error whose detailed form carries a stack, showing that the body
 * uses the detailed form while the error-code header takes the short message.
 */
#include "protocol/message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace protocol {
namespace {

// An error whose detailed form differs from its text, as coded errors with stacks do.
class DetailedError final : public base::ErrorImpl {
 public:
  std::string Message() const override { return "ErrConfig"; }
  std::string Format(char verb, bool plus) const override {
    return verb == 'v' && plus ? "ErrConfig\nstack:\n  frame 1" : Message();
  }
};

TEST(ResponseSetError, WritesDetailedErrorAndOldBodyInBase64) {
  Response response;
  response.Headers.SetKeyValue("Content-Type", "text/json");
  response.Body = "{\"a\":1}";
  // The earlier Content-Type is overwritten, and the JSON body ends up base64-encoded after the
  // report.
  response.SetError(500, base::Error(std::make_shared<DetailedError>()));

  EXPECT_EQ(response.Status, 500);
  EXPECT_EQ(response.Headers.GetKeyValues("Velvane-Plugin-Error-Code"), std::vector<std::string>{"ErrConfig"});
  EXPECT_EQ(response.Headers.GetKeyValue("Content-Type"), "text/plain");
  EXPECT_EQ(response.Body, "ErrConfig\nstack:\n  frame 1\nContent (Base64 Encoded):\neyJhIjoxfQ==");
}

TEST(ResponseSetError, CasesWithoutOldBodyOrError) {
  Response noBody;
  noBody.SetError(400, base::Error("bad input"));
  EXPECT_EQ(noBody.Body, "bad input");

  Response emptyBody;
  // A present but empty body still adds the base64 heading with nothing after it; an absent body
  // adds nothing.
  emptyBody.Body = "";
  emptyBody.SetError(400, base::Error("bad input"));
  EXPECT_EQ(emptyBody.Body, "bad input\nContent (Base64 Encoded):\n");

  Response noError;
  noError.Body = "kept";
  // With no error, only the status changes.
  noError.SetError(404, std::nullopt);
  EXPECT_EQ(noError.Status, 404);
  EXPECT_EQ(noError.Body, "kept");
  EXPECT_FALSE(noError.Headers.Has("Velvane-Plugin-Error-Code"));
}

}  // namespace
}  // namespace protocol
