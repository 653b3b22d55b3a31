/*
 * Maps the plug-in's JSON configuration onto PluginConfig and its nested PluginPath, and lists
 * every field back for display. Decode and Describe walk the same members in the same order;
 * Decode names each by its JSON key, which for the first few differs from the member name in case
 * or spelling, while Describe always uses the member name. A member is read only if it has a Field
 * line here and shown only if it has an Add line, so a new member needs both. The registration
 * token key is the one value Describe never shows as read.
 */
#include "config/plugin_config.h"

namespace config {

// These keys start in lower case and do not always mirror the members: "uninstallLumarc" fills
// UnInstallLumarc, and "regenerateregid" and "forceregenerateregid" are all lower case.
void PluginPath::Decode(json::ObjectReader& r) {
  r.Field("installLumarc", InstallLumarc);
  r.Field("uninstallLumarc", UnInstallLumarc);
  r.Field("regenerateregid", RegenerateRegID);
  r.Field("forceregenerateregid", ForceRegenerateRegID);
  r.Field("moveAgent", MoveAgent);
}

// Uses the member names, so the displayed names differ from the keys in the file.
void PluginPath::Describe(format::Fields& f) const {
  f.Add("InstallLumarc", InstallLumarc);
  f.Add("UnInstallLumarc", UnInstallLumarc);
  f.Add("RegenerateRegID", RegenerateRegID);
  f.Add("ForceRegenerateRegID", ForceRegenerateRegID);
  f.Add("MoveAgent", MoveAgent);
}

// Keys the file lacks leave each member's initializer in place, so certificates stay verified and
// the move-site folder stays at its default unless the file names them.
void PluginConfig::Decode(json::ObjectReader& r) {
  // The nested object is read through PluginPath::Decode above.
  r.Field("pluginPath", PluginPath);
  // These three keys are camelCase while those below start upper-case, e.g. "maxLogFileSizeInMB"
  // fills MaxLogFileSizeInMB.
  r.Field("logLevel", LogLevel);
  r.Field("maxLogFileSizeInMB", MaxLogFileSizeInMB);
  r.Field("oldLogFileToKeep", OldLogFileToKeep);
  // This top-level boolean is distinct from the path string read from "uninstallLumarc" inside
  // pluginPath.
  r.Field("UninstallLumarc", UninstallLumarc);
  r.Field("Environment", Environment);
  r.Field("ProdURL", ProdURL);
  r.Field("IntURL", IntURL);
  r.Field("QaURL", QaURL);
  // Each environment has its own primary, secondary and update URL, told apart only by the INT, QA
  // or PROD suffix; the two keys after these carry no suffix.
  r.Field("PrimaryWebPostURLINT", PrimaryWebPostURLINT);
  r.Field("SecondaryWebPostURLINT", SecondaryWebPostURLINT);
  r.Field("UpdateURLINT", UpdateURLINT);
  r.Field("PrimaryWebPostURLQA", PrimaryWebPostURLQA);
  r.Field("SecondaryWebPostURLQA", SecondaryWebPostURLQA);
  r.Field("UpdateURLQA", UpdateURLQA);
  r.Field("PrimaryWebPostURLPROD", PrimaryWebPostURLPROD);
  r.Field("SecondaryWebPostURLPROD", SecondaryWebPostURLPROD);
  r.Field("UpdateURLPROD", UpdateURLPROD);
  r.Field("PrimaryWebPostURL", PrimaryWebPostURL);
  r.Field("SecondaryWebPostURL", SecondaryWebPostURL);
  r.Field("TempLocation", TempLocation);
  r.Field("QuadrelTempLocationLinuxDarwin", QuadrelTempLocationLinuxDarwin);
  r.Field("LumarcInstallationDirLinux", LumarcInstallationDirLinux);
  r.Field("QuadrelInstallationDirLinux", QuadrelInstallationDirLinux);
  r.Field("LumarcInstallationDirDarwin", LumarcInstallationDirDarwin);
  r.Field("LumarcUninstallLinux", LumarcUninstallLinux);
  r.Field("LumarcUninstallDarwin", LumarcUninstallDarwin);
  r.Field("LumarcUninstallWindows", LumarcUninstallWindows);
  r.Field("LumarcUninstallWindowsXML", LumarcUninstallWindowsXML);
  r.Field("LumarcSetup32LinuxURL", LumarcSetup32LinuxURL);
  r.Field("LumarcSetup64LinuxURL", LumarcSetup64LinuxURL);
  r.Field("LumarcSetupDarwinURL", LumarcSetupDarwinURL);
  r.Field("LumarcSetupDir", LumarcSetupDir);
  r.Field("DownloadedWKSA", DownloadedWKSA);
  r.Field("DownloadedSRVA", DownloadedSRVA);
  r.Field("DeleteLegacySetup", DeleteLegacySetup);
  r.Field("IsUninstalled", IsUninstalled);
  r.Field("LumarcSetupWKSAURL", LumarcSetupWKSAURL);
  r.Field("LumarcSetupSRVAURL", LumarcSetupSRVAURL);
  r.Field("LumarcSetupWKSAMD5URL", LumarcSetupWKSAMD5URL);
  r.Field("LumarcSetupSRVAMD5URL", LumarcSetupSRVAMD5URL);
  // From here the fifteen list-valued keys fill vectors of strings.
  r.Field("MoveTOLVEKODBKPFilesFolders", MoveTOLVEKODBKPFilesFolders);
  r.Field("VCRedistributables", VCRedistributables);
  r.Field("LegacyServices", LegacyServices);
  r.Field("LegacyDesktopServices", LegacyDesktopServices);
  r.Field("LegacyServerServices", LegacyServerServices);
  r.Field("LegacyProcesses", LegacyProcesses);
  r.Field("LegacyDesktopProcesses", LegacyDesktopProcesses);
  r.Field("LegacyServerProcesses", LegacyServerProcesses);
  r.Field("LegacyDLLS", LegacyDLLS);
  r.Field("LegacyServicesToRegister", LegacyServicesToRegister);
  r.Field("LegacyDesktopServicesToRegister", LegacyDesktopServicesToRegister);
  r.Field("LegacyServerServicesToRegister", LegacyServerServicesToRegister);
  // The key keeps the member's spelling, "Execuatbles", as do the two after it, so the file must
  // use that spelling.
  r.Field("LegacyExecuatbles", LegacyExecuatbles);
  r.Field("LegacyDesktopExecuatbles", LegacyDesktopExecuatbles);
  r.Field("LegacyServerExecuatbles", LegacyServerExecuatbles);
  // Counts, delays and sleeps are plain ints, default 0, taken as given with no range check.
  r.Field("LegacySetupDnldRetryCount", LegacySetupDnldRetryCount);
  r.Field("LegacySetupDnldRetryDelayInSeconds", LegacySetupDnldRetryDelayInSeconds);
  r.Field("DeleteFileRetryCount", DeleteFileRetryCount);
  r.Field("DeleteFileRetryDelayInSeconds", DeleteFileRetryDelayInSeconds);
  r.Field("StopProcessSleepInSeconds", StopProcessSleepInSeconds);
  r.Field("StartProcessSleepInSeconds", StartProcessSleepInSeconds);
  r.Field("QRXHelpDeskSleepInSeconds", QRXHelpDeskSleepInSeconds);
  r.Field("QRXHelpDeskRetryCount", QRXHelpDeskRetryCount);
  r.Field("QRXHelpDeskRetryDelayInSeconds", QRXHelpDeskRetryDelayInSeconds);
  r.Field("LegacyServicesRegisterRetryCount", LegacyServicesRegisterRetryCount);
  r.Field("LegacyServicesRegisterRetryDelayInSeconds", LegacyServicesRegisterRetryDelayInSeconds);
  // Stays empty unless the file has the key; the communication tests emplace it themselves before
  // building a component.
  r.Field("WebClientConfig", WebClientConfig);
  r.Field("ValidateSSLCertificate", ValidateSSLCertificate);
  r.Field("RegistrationTokenKey", RegistrationTokenKey);
  // An empty value read here still gives a usable path, since MoveSiteFilePath falls back to the
  // default folder.
  r.Field("MoveSiteDir", MoveSiteDir);
}

// Follows Decode's order, so the output can be checked against the file key by key.
void PluginConfig::Describe(format::Fields& f) const {
  f.Add("PluginPath", PluginPath);
  f.Add("LogLevel", LogLevel.bare());
  f.Add("MaxLogFileSizeInMB", MaxLogFileSizeInMB);
  f.Add("OldLogFileToKeep", OldLogFileToKeep);
  f.Add("UninstallLumarc", UninstallLumarc);
  f.Add("Environment", Environment);
  f.Add("ProdURL", ProdURL);
  f.Add("IntURL", IntURL);
  f.Add("QaURL", QaURL);
  f.Add("PrimaryWebPostURLINT", PrimaryWebPostURLINT);
  f.Add("SecondaryWebPostURLINT", SecondaryWebPostURLINT);
  f.Add("UpdateURLINT", UpdateURLINT);
  f.Add("PrimaryWebPostURLQA", PrimaryWebPostURLQA);
  f.Add("SecondaryWebPostURLQA", SecondaryWebPostURLQA);
  f.Add("UpdateURLQA", UpdateURLQA);
  f.Add("PrimaryWebPostURLPROD", PrimaryWebPostURLPROD);
  f.Add("SecondaryWebPostURLPROD", SecondaryWebPostURLPROD);
  f.Add("UpdateURLPROD", UpdateURLPROD);
  f.Add("PrimaryWebPostURL", PrimaryWebPostURL);
  f.Add("SecondaryWebPostURL", SecondaryWebPostURL);
  f.Add("TempLocation", TempLocation);
  f.Add("QuadrelTempLocationLinuxDarwin", QuadrelTempLocationLinuxDarwin);
  f.Add("LumarcInstallationDirLinux", LumarcInstallationDirLinux);
  f.Add("QuadrelInstallationDirLinux", QuadrelInstallationDirLinux);
  f.Add("LumarcInstallationDirDarwin", LumarcInstallationDirDarwin);
  f.Add("LumarcUninstallLinux", LumarcUninstallLinux);
  f.Add("LumarcUninstallDarwin", LumarcUninstallDarwin);
  f.Add("LumarcUninstallWindows", LumarcUninstallWindows);
  f.Add("LumarcUninstallWindowsXML", LumarcUninstallWindowsXML);
  f.Add("LumarcSetup32LinuxURL", LumarcSetup32LinuxURL);
  f.Add("LumarcSetup64LinuxURL", LumarcSetup64LinuxURL);
  f.Add("LumarcSetupDarwinURL", LumarcSetupDarwinURL);
  f.Add("LumarcSetupDir", LumarcSetupDir);
  f.Add("DownloadedWKSA", DownloadedWKSA);
  f.Add("DownloadedSRVA", DownloadedSRVA);
  f.Add("DeleteLegacySetup", DeleteLegacySetup);
  f.Add("IsUninstalled", IsUninstalled);
  f.Add("LumarcSetupWKSAURL", LumarcSetupWKSAURL);
  f.Add("LumarcSetupSRVAURL", LumarcSetupSRVAURL);
  f.Add("LumarcSetupWKSAMD5URL", LumarcSetupWKSAMD5URL);
  f.Add("LumarcSetupSRVAMD5URL", LumarcSetupSRVAMD5URL);
  f.Add("MoveTOLVEKODBKPFilesFolders", MoveTOLVEKODBKPFilesFolders);
  f.Add("VCRedistributables", VCRedistributables);
  f.Add("LegacyServices", LegacyServices);
  f.Add("LegacyDesktopServices", LegacyDesktopServices);
  f.Add("LegacyServerServices", LegacyServerServices);
  f.Add("LegacyProcesses", LegacyProcesses);
  f.Add("LegacyDesktopProcesses", LegacyDesktopProcesses);
  f.Add("LegacyServerProcesses", LegacyServerProcesses);
  f.Add("LegacyDLLS", LegacyDLLS);
  f.Add("LegacyServicesToRegister", LegacyServicesToRegister);
  f.Add("LegacyDesktopServicesToRegister", LegacyDesktopServicesToRegister);
  f.Add("LegacyServerServicesToRegister", LegacyServerServicesToRegister);
  f.Add("LegacyExecuatbles", LegacyExecuatbles);
  f.Add("LegacyDesktopExecuatbles", LegacyDesktopExecuatbles);
  f.Add("LegacyServerExecuatbles", LegacyServerExecuatbles);
  f.Add("LegacySetupDnldRetryCount", LegacySetupDnldRetryCount);
  f.Add("LegacySetupDnldRetryDelayInSeconds", LegacySetupDnldRetryDelayInSeconds);
  f.Add("DeleteFileRetryCount", DeleteFileRetryCount);
  f.Add("DeleteFileRetryDelayInSeconds", DeleteFileRetryDelayInSeconds);
  f.Add("StopProcessSleepInSeconds", StopProcessSleepInSeconds);
  f.Add("StartProcessSleepInSeconds", StartProcessSleepInSeconds);
  f.Add("QRXHelpDeskSleepInSeconds", QRXHelpDeskSleepInSeconds);
  f.Add("QRXHelpDeskRetryCount", QRXHelpDeskRetryCount);
  f.Add("QRXHelpDeskRetryDelayInSeconds", QRXHelpDeskRetryDelayInSeconds);
  f.Add("LegacyServicesRegisterRetryCount", LegacyServicesRegisterRetryCount);
  f.Add("LegacyServicesRegisterRetryDelayInSeconds", LegacyServicesRegisterRetryDelayInSeconds);
  f.Add("WebClientConfig", WebClientConfig);
  f.Add("ValidateSSLCertificate", ValidateSSLCertificate);
  // Any non-empty key shows as five asterisks whatever its length, so the output tells only
  // whether a key is set.
  f.Add("RegistrationTokenKey", RegistrationTokenKey.empty() ? "" : "*****");
  // Shows the stored folder, which may be empty; the folder actually used comes from
  // MoveSiteFilePath.
  f.Add("MoveSiteDir", MoveSiteDir);
}

}  // namespace config
