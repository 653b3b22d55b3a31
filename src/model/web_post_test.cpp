/*
 * Checks EscapeXMLText case by case and pins the exact bytes of both web-post bodies, including
 * escaped and empty values.
 */
#include "model/web_post.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/xml_text.h"

namespace model {
namespace {

TEST(XMLTextTest, Escapes) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  // The control-character input is built with an explicit length of 5 so that the embedded NUL
  // byte is kept; malformed sequences yield one replacement per byte, while the replacement
  // character itself passes through unchanged.
  const std::vector<Case> cases = {
      {"plain", "abc 123", "abc 123"},
      {"markup", R"(a&b<c>d"e'f)", "a&amp;b&lt;c&gt;d&#34;e&#39;f"},
      {"white space characters", "a\tb\nc\rd", "a&#x9;b&#xA;c&#xD;d"},
      {"multi-byte kept", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"control character", std::string("a\x01" "b\0c", 5), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
      {"stray continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
      {"truncated sequence", "a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong encoding, byte by byte", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate, byte by byte", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"not a character", "\xEF\xBF\xBE", "\xEF\xBF\xBD"},
      {"replacement character kept", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  // Uses EXPECT rather than ASSERT, so every case is still checked after one fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeXMLText(c.in), c.want);
  }
}

TEST(WebPostXMLTest, RegisterBody) {
  // "M&1" and "S<2>" must come out as entities inside their elements.
  const WebPostLinuxRegister record{"ep-1_1700000000", "M&1", "S<2>", "host", "Debian GNU/Linux 12 (bookworm)",
                                    "12",              "2025-01-31 17:05:09", "SRVA"};
  // The expected text has no XML declaration and no line end after the root end tag.
  EXPECT_EQ(GetWebPostLinuxRegisterXMLBytes(record),
            "<wplinuxreg>\n"
            " <guid>ep-1_1700000000</guid>\n"
            " <memberid>M&amp;1</memberid>\n"
            " <siteid>S&lt;2&gt;</siteid>\n"
            " <sysname>host</sysname>\n"
            " <osname>Debian GNU/Linux 12 (bookworm)</osname>\n"
            " <osver>12</osver>\n"
            " <sysdt>2025-01-31 17:05:09</sysdt>\n"
            " <regtype>SRVA</regtype>\n"
            "</wplinuxreg>");
}

TEST(WebPostXMLTest, UninstallBodyWithEmptyValues) {
  // Empty RegID and SysID still produce their elements, with nothing between the tags.
  const WebPostAgentUninstallPID record{"", "UninstallAgent", "", "31/01/2025 09:05:09 AM", "31/01/2025 09:05:09 AM",
                                        "SUCCESS", "Marking RegID Uninstalled from provkit-plugin"};
  EXPECT_EQ(GetWebPostAgentUninstallPIDXMLBytes(record),
            "<wpagentuninstallpid>\n"
            " <regid></regid>\n"
            " <pid>UninstallAgent</pid>\n"
            " <sysid></sysid>\n"
            " <lrdtime>31/01/2025 09:05:09 AM</lrdtime>\n"
            " <nrdtime>31/01/2025 09:05:09 AM</nrdtime>\n"
            " <lrstatus>SUCCESS</lrstatus>\n"
            " <desc>Marking RegID Uninstalled from provkit-plugin</desc>\n"
            "</wpagentuninstallpid>");
}

}  // namespace
}  // namespace model
