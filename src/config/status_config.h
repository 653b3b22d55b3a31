#pragma once

#include <string>

namespace config {

// Set-up status data. The request handler holds a reference to one, but
// nothing reads, fills or writes it, so that reference is always absent.
struct StatusConfig {
  std::string CurrentMD5Value;
  std::string SetupType;
  bool IsTOLVEKODInstalled = false;
  std::string EnabledSetupType;
};

}  // namespace config
