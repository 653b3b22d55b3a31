/*
 * Builds the XML bodies posted to the legacy pages from the two web-post records. Each public
 * function lists its record's fields with their element names in a fixed order and hands them to
 * Serialize, which escapes every value through EscapeXMLText.
 */
#include "model/web_post.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "model/xml_text.h"

namespace model {
namespace {

using Element = std::pair<std::string_view, const std::string&>;

// No declaration and no line end after the root end tag: the legacy pages
// take the body exactly in this shape.
std::string Serialize(std::string_view root, std::initializer_list<Element> fields) {
  std::string out;
  out.append("<").append(root).append(">");
  // Each field goes on its own line with one space of indent; an empty value gives an empty pair
  // such as <regid></regid>.
  for (const auto& [name, value] : fields) {
    out.append("\n <").append(name).append(">").append(EscapeXMLText(value)).append("</").append(name).append(">");
  }
  // For root "wplinuxreg" and a single field guid="g", the result is "<wplinuxreg>\n
  // <guid>g</guid>\n</wplinuxreg>".
  out.append("\n</").append(root).append(">");
  return out;
}

}  // namespace

std::string GetWebPostLinuxRegisterXMLBytes(const WebPostLinuxRegister& r) {
  // Each Element binds a reference to a field of r, which stays valid because Serialize finishes
  // before this function returns.
  return Serialize("wplinuxreg", {{"guid", r.GUID},
                                  {"memberid", r.MemberID},
                                  {"siteid", r.SiteID},
                                  {"sysname", r.SystemName},
                                  {"osname", r.OSName},
                                  {"osver", r.OSVersion},
                                  {"sysdt", r.SystemDate},
                                  {"regtype", r.RegType}});
}

std::string GetWebPostAgentUninstallPIDXMLBytes(const WebPostAgentUninstallPID& r) {
  return Serialize("wpagentuninstallpid", {{"regid", r.RegID},
                                           {"pid", r.PID},
                                           {"sysid", r.SysID},
                                           {"lrdtime", r.LRDTime},
                                           {"nrdtime", r.NRDTime},
                                           {"lrstatus", r.LRStatus},
                                           {"desc", r.Description}});
}

}  // namespace model
