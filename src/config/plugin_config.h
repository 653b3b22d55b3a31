#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/format.h"
#include "json/decode.h"
#include "logger/level.h"
#include "webclient/client_config.h"

namespace config {

// The request paths of the five task routes; empty until the file names them.
struct PluginPath {
  std::string InstallLumarc;
  std::string UnInstallLumarc;
  std::string RegenerateRegID;
  std::string ForceRegenerateRegID;
  std::string MoveAgent;

  void Decode(json::ObjectReader& r);
  void Describe(format::Fields& f) const;
};

// Where the move-site file lives unless the configuration names another folder.
inline constexpr const char* kDefaultMoveSiteDir = "/opt/Quadrel/plugin/provkit";

// The plug-in configuration, read once at start-up and shared by reference.
struct PluginConfig {
  config::PluginPath PluginPath;
  logger::LogLevel LogLevel;  // unset reads as INFO
  std::int64_t MaxLogFileSizeInMB = 0;
  int OldLogFileToKeep = 0;
  bool UninstallLumarc = false;
  std::string Environment;
  std::string ProdURL, IntURL, QaURL;
  std::string PrimaryWebPostURLINT, SecondaryWebPostURLINT, UpdateURLINT;
  std::string PrimaryWebPostURLQA, SecondaryWebPostURLQA, UpdateURLQA;
  std::string PrimaryWebPostURLPROD, SecondaryWebPostURLPROD, UpdateURLPROD;
  std::string PrimaryWebPostURL, SecondaryWebPostURL;
  std::string TempLocation;
  std::string QuadrelTempLocationLinuxDarwin;
  std::string LumarcInstallationDirLinux;
  std::string QuadrelInstallationDirLinux;
  std::string LumarcInstallationDirDarwin;
  std::string LumarcUninstallLinux, LumarcUninstallDarwin, LumarcUninstallWindows, LumarcUninstallWindowsXML;
  std::string LumarcSetup32LinuxURL, LumarcSetup64LinuxURL, LumarcSetupDarwinURL, LumarcSetupDir;
  std::string DownloadedWKSA, DownloadedSRVA;
  bool DeleteLegacySetup = false;
  bool IsUninstalled = false;
  std::string LumarcSetupWKSAURL, LumarcSetupSRVAURL, LumarcSetupWKSAMD5URL, LumarcSetupSRVAMD5URL;
  std::vector<std::string> MoveTOLVEKODBKPFilesFolders, VCRedistributables, LegacyServices, LegacyDesktopServices,
      LegacyServerServices, LegacyProcesses, LegacyDesktopProcesses, LegacyServerProcesses, LegacyDLLS,
      LegacyServicesToRegister, LegacyDesktopServicesToRegister, LegacyServerServicesToRegister, LegacyExecuatbles,
      LegacyDesktopExecuatbles, LegacyServerExecuatbles;
  int LegacySetupDnldRetryCount = 0;
  int LegacySetupDnldRetryDelayInSeconds = 0;
  int DeleteFileRetryCount = 0;
  int DeleteFileRetryDelayInSeconds = 0;
  int StopProcessSleepInSeconds = 0;
  int StartProcessSleepInSeconds = 0;
  int QRXHelpDeskSleepInSeconds = 0;
  int QRXHelpDeskRetryCount = 0;
  int QRXHelpDeskRetryDelayInSeconds = 0;
  int LegacyServicesRegisterRetryCount = 0;
  int LegacyServicesRegisterRetryDelayInSeconds = 0;
  std::optional<webclient::ClientConfig> WebClientConfig;
  // Certificates are verified unless the file says false explicitly.
  bool ValidateSSLCertificate = true;
  // The 32-byte key that decrypts registration tokens; a credential, never shown.
  std::string RegistrationTokenKey;
  // The folder of the move-site file.
  std::string MoveSiteDir = kDefaultMoveSiteDir;

  void Decode(json::ObjectReader& r);
  // Shows every field; the token key only masked.
  void Describe(format::Fields& f) const;
};

}  // namespace config
