/*
 * Renders the legacy agent's INI text by filling a fixed template from a Config record. The Update
 * methods first copy values into the record from partner details, from the environment chosen in
 * the plug-in configuration and from an optional proxy setting. Parse then reads the record. It
 * scans kTemplate once, left to right, replacing each {{name}} placeholder with the matching
 * value. The two editions differ only in the AgentType value and in a trailing line end for SRVA.
 */
#include "model/legacy_config.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "format/format.h"

namespace model::legacy {
namespace {

// The text both editions share; the SRVA file alone ends with a line end.
constexpr std::string_view kTemplate =
    "[CONTROLLER_INFO]\n"
    "VersionNumber=20060815\n"
    "MemberId={{MemberID}}\n"
    "SiteId={{SiteID}}\n"
    "\n"
    "[DCConnURL]\n"
    "ControllerPSite=\n"
    "ControllerPSiteUser=\n"
    "ControllerPSitePwd=\n"
    "ControllerSSite={{SecondaryWebPostURL}}\n"
    "ControllerSSiteUser=\n"
    "ControllerSSitePwd=\n"
    "JobPSite=\n"
    "JobPSiteUser=\n"
    "JobPSitePwd=\n"
    "JobSSite={{SecondaryWebPostURL}}\n"
    "JobSSiteUser=\n"
    "JobSSitePwd=\n"
    "DataPSite=\n"
    "DataPSiteUser=\n"
    "DataPSitePwd=\n"
    "DataSSite={{SecondaryWebPostURL}}\n"
    "DataSSiteUser=\n"
    "DataSSitePwd=\n"
    "Exe2Fire=2\n"
    "Exe1=TOLVEKJobDownload.exe\n"
    "Exe1TO=60\n"
    "Exe1PM=\n"
    "Exe2=TOLVEKDefaultjobExe.exe\n"
    "Exe2To=60\n"
    "Exe2PM=\n"
    "\n"
    "[TOLVEKFolders]\n"
    "INIFolder=INI\n"
    "ExecutableFolder=Executables\n"
    "OutputFolder=Status\n"
    "UploadFolder=PMStatus\n"
    "DownloadFolder=Download\n"
    "\n"
    "[MACHINE_INFO]\n"
    "MachineName=\n"
    "RegisterID=\n"
    "MachineStatus=\n"
    "SelectRoute=\n"
    "DCRegId=\n"
    "IamLive=2\n"
    "AgentType={{AgentType}}\n"
    "TokenEnable=NO\n"
    "\n"
    "[Uninstall]\n"
    "ExeName=/opt/Lumarc/LumarcUninstall.sh\n"
    "Parameter=/S\n"
    "\n"
    "[TolvekUpdates]\n"
    "DownLoadSite={{UpdateURL}}\n"
    "\n"
    "[ProxySettings]\n"
    "ProxyIP={{ProxyIP}}\n"
    "ProxyPort={{ProxyPort}}\n"
    "ProxyUserName={{ProxyUserName}}\n"
    "ProxyPassword={{ProxyPassword}}";

// Folds each byte on its own; the cast to unsigned char keeps std::toupper defined for bytes above
// 0x7F.
std::string ToUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void Config::UpdateControllerInfo(const communication::PartnerDetails& details) {
  MemberID = details.PartnerID;
  SiteID = details.SiteID;
}

void Config::UpdateUrls(const config::PluginConfig& config) {
  // Upper-casing first lets "qa", "Qa" and "QA" all pick the QA URLs.
  const std::string environment = ToUpper(config.Environment);
  // Sets all three URLs together, so they always come from the same environment.
  const auto take = [this](const std::string& primary, const std::string& secondary, const std::string& update) {
    PrimaryWebPostURL = primary;
    SecondaryWebPostURL = secondary;
    UpdateURL = update;
  };
  if (environment == "INT") {
    take(config.PrimaryWebPostURLINT, config.SecondaryWebPostURLINT, config.UpdateURLINT);
  } else if (environment == "QA") {
    take(config.PrimaryWebPostURLQA, config.SecondaryWebPostURLQA, config.UpdateURLQA);
  } else if (environment == "PROD") {
    take(config.PrimaryWebPostURLPROD, config.SecondaryWebPostURLPROD, config.UpdateURLPROD);
  }
}

void Config::UpdateProxySettings(const utils::ProxySetting* proxy) {
  if (proxy == nullptr) return;
  ProxyIP = proxy->IP;
  ProxyPort = proxy->Port;
  ProxyUserName = proxy->UserName;
  ProxyPassword = proxy->Password;
  Protocol = proxy->Protocol;
}

base::Result<std::string> Config::Parse(std::string_view edition) const {
  // An unknown code is a success with an empty text, not an error.
  if (edition != "WKSA" && edition != "SRVA") return std::string();
  // Kept in a named local because values stores string_views into it; port 8080 becomes "8080".
  const std::string port = std::to_string(ProxyPort);
  // PrimaryWebPostURL and Protocol have no placeholder, so they never reach the text.
  const std::vector<std::pair<std::string_view, std::string_view>> values = {
      {"MemberID", MemberID},   {"SiteID", SiteID},   {"SecondaryWebPostURL", SecondaryWebPostURL},
      {"AgentType", edition},   {"UpdateURL", UpdateURL}, {"ProxyIP", ProxyIP},
      {"ProxyPort", port},      {"ProxyUserName", ProxyUserName}, {"ProxyPassword", ProxyPassword},
  };
  // One pass over the template, so a value that looks like a placeholder stays as it is.
  std::string out;
  std::string_view rest = kTemplate;
  while (true) {
    // E.g. if rest began at "MemberId={{MemberID}}\n...", open is 9, "MemberId=" is copied, close
    // is 19, name is "MemberID" and its value, say "M1", is appended.
    const auto open = rest.find("{{");
    out.append(rest.substr(0, open));
    // npos means no placeholder is left, and the whole remainder has just been copied.
    if (open == std::string_view::npos) break;
    const auto close = rest.find("}}", open);
    const std::string_view name = rest.substr(open + 2, close - open - 2);
    // A name with no entry in values appends nothing; every placeholder in kTemplate has one.
    for (const auto& [field, value] : values) {
      if (field != name) continue;
      if (value.find_first_of("\r\n") != std::string_view::npos) return format::Errorf("%s holds a line break", field);
      out.append(value);
    }
    // Skips past the closing braces so the next search starts after this placeholder.
    rest.remove_prefix(close + 2);
  }
  if (edition == "SRVA") out.append("\n");
  return out;
}

}  // namespace model::legacy
