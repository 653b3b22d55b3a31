/*
 * Tests registration and release against a local test server. They check the request target, body
 * and headers, the ID written to the plug-in file and its backup, and the exact error messages and
 * log lines for each failure. The ManagerTest fixture provides the config and file paths in tree,
 * the recorded requests and configurable replies in server, the injected host data and time in
 * effects, and the captured log lines in records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumarcmanager/legacy_test_support.h"

namespace lumarcmanager {
namespace {

using testing::LegacyFile;
using testing::RegisterBody;

// M1, S1 and SRVA are the partner details held in the fixture's legacy file, and "/legacy" is the
// path of the server's base URL.
constexpr std::string_view kRegisterTarget = "/legacy/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=SRVA";
// The fixture's endpoint ID joined to the fixed test time in epoch seconds.
constexpr std::string_view kGUID = "ep-9_1738343109";

class WebPostTest : public testing::ManagerTest {};

TEST_F(WebPostTest, RegistrationStoresTheNewIDInBothFiles) {
  Write(tree.PluginFile(), LegacyFile(""));
  // The backup holds a different second value. The test therefore shows that only the ID changes
  // and each file keeps its own other content.
  Write(tree.PluginBackup(), LegacyFile("", "from-backup"));
  auto id = impl.GenerateRegIDWithWebPost("tx-1", "ep-9", nullptr);
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(*id, "12345");
  EXPECT_EQ(Read(tree.PluginFile()), LegacyFile("12345"));
  EXPECT_EQ(Read(tree.PluginBackup()), LegacyFile("12345", "from-backup"));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, kRegisterTarget);
  EXPECT_EQ(requests[0].body, RegisterBody(kGUID));
  // No Content-Type header is expected because doRegisterWebPost passes no headers.
  EXPECT_EQ(requests[0].headers.count("Content-Type"), 0u);
  EXPECT_EQ(requests[0].headers.find("Velvane-Agent-OS")->second, "linux");
}

TEST_F(WebPostTest, RegistrationEscapesQueryValuesAndXMLText) {
  // The member ID holds "&", "=", a space, "#", "<" and ">". It has to be percent-encoded in the
  // query and XML-escaped in the body; the surrounding quotes are not part of the value expected
  // below.
  Write(tree.PluginBackup(), LegacyFile("", "\"A&sid=X #1<2>\""));
  // The host name contains a quote, and the OS version has quotes, a backslash and outer spaces,
  // so that both escaping and sanitizing are exercised.
  effects.system = {"host\"a", "Debian", " \"5.10\\kernel\" "};
  auto id = impl.GenerateRegIDWithWebPost("tx", "ep-9", nullptr);
  ASSERT_TRUE(id) << id.error().Message();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // "&" becomes %26, "=" becomes %3D, a space becomes %20, "#" becomes %23, "<" becomes %3C and
  // ">" becomes %3E. The other two query values need no encoding.
  EXPECT_EQ(requests[0].target, "/legacy/tfr_wplinuxreg.asp?mmid=A%26sid%3DX%20%231%3C2%3E&sid=S1&rty=SRVA");
  EXPECT_NE(requests[0].body.find("<memberid>A&amp;sid=X #1&lt;2&gt;</memberid>"), std::string::npos);
  // The quote in the host name appears in the body as the numeric entity &#34;.
  EXPECT_NE(requests[0].body.find("<sysname>host&#34;a</sysname>"), std::string::npos);
  EXPECT_NE(requests[0].body.find("<osver>5.10kernel</osver>"), std::string::npos);
}

TEST_F(WebPostTest, RejectedRepliesChangeNoFile) {
  struct Case {
    std::string name;
    testing::Reply reply;
    std::string want;
  };
  // Every reply reaches the server and is refused either by status, by ParseRegistrationReply or
  // by ParseRegID. A trailing newline is enough to fail the ID check.
  const std::vector<Case> cases = {
      {"line end after the id", {200, "a|b|12345\n"}, "invalid or non-numeric reg id"},
      {"zero", {200, "a|b|0"}, "invalid or non-numeric reg id"},
      {"negative", {200, "a|b|-5"}, "invalid or non-numeric reg id"},
      {"not a number", {200, "a|b|12a"}, "invalid or non-numeric reg id"},
      {"above 64 bits", {200, "a|b|18446744073709551616"}, "invalid or non-numeric reg id"},
      {"four fields", {200, "a|b|c|d"}, "failed to get proper response of legacy webpost, content: a|b|c|d"},
      {"one field", {200, "<html>busy</html>"},
       "failed to get proper response of legacy webpost, content: <html>busy</html>"},
      {"empty id", {200, "a|b|"}, "reg id is empty, content: a|b|"},
      {"server error", {500, "boom"}, "ERROR: Status: 500 , Response Body: boom, err <nil>"},
  };
  // Both files start with the ID "7", so any write during a rejected case would show up below.
  Write(tree.PluginFile(), LegacyFile("7"));
  Write(tree.PluginBackup(), LegacyFile("7"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.registerReply = c.reply;
    auto id = impl.GenerateRegIDWithWebPost("tx", "ep-9", nullptr);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().Message(), c.want);
    EXPECT_EQ(Read(tree.PluginFile()), LegacyFile("7"));
    EXPECT_EQ(Read(tree.PluginBackup()), LegacyFile("7"));
  }
  // A response from the primary is final, whatever its status: the secondary is never asked.
  EXPECT_EQ(server.Requests().size(), cases.size());
}

TEST_F(WebPostTest, UnreachablePrimaryFallsBackToSecondary) {
  Write(tree.PluginBackup(), LegacyFile(""));
  // Port 1 on loopback refuses the connection, which produces a request error and so the fallback
  // to the secondary.
  tree.config->PrimaryWebPostURL = "http://127.0.0.1:1";
  tree.config->SecondaryWebPostURL = server.LegacyURL();

  auto id = impl.GenerateRegIDWithWebPost("tx", "ep-9", nullptr);
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(server.Requests().size(), 1u);
  const auto errors = records.Lines("ERROR");
  ASSERT_EQ(errors.size(), 1u);
  // The single error line is the primary's failure logged by doRegisterWebPost; the secondary's
  // success adds none.
  EXPECT_TRUE(errors[0].starts_with(
      "ErrFailedToProcess failed to reach url - http://127.0.0.1:1/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=SRVA: "))
      << errors[0];
  // Only the backup existed: it alone holds the id, and no plug-in copy appeared.
  EXPECT_EQ(Read(tree.PluginBackup()), LegacyFile("12345"));
  // storeDCRegID skips a missing plug-in file instead of creating it.
  EXPECT_FALSE(Exists(tree.PluginFile()));
}

TEST_F(WebPostTest, RegistrationFailures) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string want;
  };
  // The cases share fixture state and run in order. "no legacy file" must come first, because
  // every later case writes the plug-in file.
  const std::vector<Case> cases = {
      {"no legacy file", [] {}, "cannot retrieve partner details as legacy files not found"},
      {"partner details unreadable",
       [&] { Write(tree.PluginFile(), "[MACHINE_INFO]\nAgentType=SRVA\n"); },
       "failed to get partner details from " + tree.PluginFile() +
           R"( , error failed to get member id section "CONTROLLER_INFO" does not exist)"},
      {"no web-post URL",
       [&] {
         Write(tree.PluginFile(), LegacyFile(""));
         tree.config->PrimaryWebPostURL.clear();
         tree.config->SecondaryWebPostURL.clear();
       },
       "webpost urls not found"},
      {"neither URL answers",
       [&] {
         Write(tree.PluginFile(), LegacyFile(""));
         tree.config->PrimaryWebPostURL = "http://127.0.0.1:1/p";
         tree.config->SecondaryWebPostURL = "http://127.0.0.1:1/s";
       },
       R"(ErrClientOffline : Post "http://127.0.0.1:1/s/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=SRVA": dial tcp )"
       "127.0.0.1:1: connect: connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto id = impl.GenerateRegIDWithWebPost("tx", "ep-9", nullptr);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().Message(), c.want);
  }
  // None of these cases gets as far as the test server.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WebPostTest, MissingBackupFailsAfterUpdatingThePluginCopy) {
  Write(tree.PluginFile(), LegacyFile(""));
  auto id = impl.GenerateRegIDWithWebPost("tx", "ep-9", nullptr);
  ASSERT_FALSE(id);
  const std::string openError = "open " + tree.PluginBackup() + ": no such file or directory";
  // The backup's open error is returned even though the server issued an ID and the plug-in copy
  // already holds it.
  EXPECT_EQ(id.error().Message(), openError);
  EXPECT_EQ(Read(tree.PluginFile()), LegacyFile("12345"));
  EXPECT_EQ(records.Lines("ERROR"), (std::vector<std::string>{"ErrProcessingFile failed to update " +
                                                           tree.PluginBackup() + ": " + openError}));
}

TEST_F(WebPostTest, ReleaseClearsTheIDInBothFiles) {
  Write(tree.PluginFile(), LegacyFile("12345"));
  Write(tree.PluginBackup(), LegacyFile("12345"));
  effects.time = std::chrono::system_clock::time_point(std::chrono::seconds(1738314309));  // 09:05:09

  ASSERT_TRUE(impl.DeleteRegIDWithWebPost("tx", nullptr));
  EXPECT_EQ(Read(tree.PluginFile()), LegacyFile(""));
  EXPECT_EQ(Read(tree.PluginBackup()), LegacyFile(""));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/legacy/tfr_wpagentuninstallpid.asp");
  EXPECT_EQ(requests[0].body,
            "<wpagentuninstallpid>\n"
            " <regid>12345</regid>\n"
            " <pid>UninstallAgent</pid>\n"
            " <sysid></sysid>\n"
            " <lrdtime>31/01/2025 09:05:09 AM</lrdtime>\n"
            " <nrdtime>31/01/2025 09:05:09 AM</nrdtime>\n"
            " <lrstatus>SUCCESS</lrstatus>\n"
            " <desc>Marking RegID Uninstalled from provkit-plugin</desc>\n"
            "</wpagentuninstallpid>");

  // Without an id the release still posts, with an empty element; the afternoon reads PM.
  effects.time = testing::FixedTime();
  // The first release cleared the ID, so this second release reads an empty one.
  ASSERT_TRUE(impl.DeleteRegIDWithWebPost("tx", nullptr));
  ASSERT_EQ(server.Requests().size(), 2u);
  const std::string body = server.Requests()[1].body;
  EXPECT_NE(body.find(" <regid></regid>\n"), std::string::npos);
  EXPECT_NE(body.find(" <lrdtime>31/01/2025 17:05:09 PM</lrdtime>\n"), std::string::npos);
}

TEST_F(WebPostTest, ReleaseFailures) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string want;
    std::string wantLogged;
  };
  // The cases run in order against shared files. "ids unreadable" writes a backup without DCRegId,
  // and "page refuses" writes a valid ID that survives the failed release.
  const std::vector<Case> cases = {
      {"no legacy file", [] {}, "cannot retrieve regid details as legacy files not found",
       "ErrFailedToProcess cannot retrieve regid details as legacy files not found"},
      {"ids unreadable", [&] { Write(tree.PluginBackup(), "[MACHINE_INFO]\nRegisterID=ep\n"); },
       R"(failed to get regid details error when getting key of section "MACHINE_INFO": key "DCRegId" not exists)",
       R"(ErrFailedToProcess failed to read reg id. err: error when getting key of section "MACHINE_INFO": key "DCRegId" not exists)"},
      {"page refuses",
       [&] {
         Write(tree.PluginBackup(), LegacyFile("12345"));
         server.uninstallReply = {404, "gone"};
       },
       "ERROR: Status: 404 , Response Body: gone, err <nil>",
       "ErrFailedToProcess failed to call webpost err ERROR: Status: 404 , Response Body: gone, err <nil>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto released = impl.DeleteRegIDWithWebPost("tx", nullptr);
    ASSERT_FALSE(released);
    EXPECT_EQ(released.error().Message(), c.want);
    EXPECT_EQ(records.Lines("ERROR").back(), c.wantLogged);
  }
  // A refused release leaves the stored ID in place, because the files are cleared only after a
  // 200 reply.
  EXPECT_EQ(Read(tree.PluginBackup()), LegacyFile("12345"));
}

}  // namespace
}  // namespace lumarcmanager
