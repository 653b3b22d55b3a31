#pragma once

#include <string>

namespace model {

// The registration body sent to the legacy servers' registration page.
struct WebPostLinuxRegister {
  std::string GUID;
  std::string MemberID;
  std::string SiteID;
  std::string SystemName;
  std::string OSName;
  std::string OSVersion;
  std::string SystemDate;
  std::string RegType;
};

// The body that marks a registration as uninstalled at the legacy servers.
struct WebPostAgentUninstallPID {
  std::string RegID;
  std::string PID;
  std::string SysID;
  std::string LRDTime;
  std::string NRDTime;
  std::string LRStatus;
  std::string Description;
};

// Serialises the record under the root element "wplinuxreg", one escaped field per line indented by one space.
std::string GetWebPostLinuxRegisterXMLBytes(const WebPostLinuxRegister& record);
// Serialises the record under the root element "wpagentuninstallpid", in the same layout.
std::string GetWebPostAgentUninstallPIDXMLBytes(const WebPostAgentUninstallPID& record);

}  // namespace model
