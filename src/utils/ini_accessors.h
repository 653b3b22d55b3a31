#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// The legacy INI keys as the legacy agent manager reads and changes them. Every
// caller goes through the function values, so tests and other platforms can
// put their own in place. The file path is always the first argument.
namespace utils {

// The two identifiers of MACHINE_INFO.
struct RegIDs {
  std::string RegisterID;
  std::string DCRegID;
};

// The real accessors behind the function values below.
namespace ini_files {
base::Result<RegIDs> GetRegIDs(std::string_view path);
base::Result<std::string> GetINIValue(std::string_view path, std::string_view section, std::string_view key);
base::Result<std::vector<std::string>> GetPartnerDetailsFromINI(std::string_view path);
base::Result<std::string> UpdateRegisterID(std::string_view path, std::string_view endpointID);
base::Status UpdateDeviceListRegID(std::string_view path, std::string_view section, std::string_view value);
base::Status UpdateDCRegID(std::string_view path, std::string_view regID);
}  // namespace ini_files

// Reads MACHINE_INFO/RegisterID, then MACHINE_INFO/DCRegId.
inline std::function<base::Result<RegIDs>(std::string_view path)> GetRegIDs = ini_files::GetRegIDs;

// Reads one key of one section; an existing key with an empty value gives an empty text.
inline std::function<base::Result<std::string>(std::string_view path, std::string_view section, std::string_view key)>
    GetINIValue = ini_files::GetINIValue;

// Reads member id, site id and agent type through GetINIValue, in this order; stops at the first failure.
inline std::function<base::Result<std::vector<std::string>>(std::string_view path)> GetPartnerDetailsFromINI =
    ini_files::GetPartnerDetailsFromINI;

// Empties MACHINE_INFO/DCRegId, sets RegisterID to the endpoint id, saves and returns MachineName
// (added empty when missing).
inline std::function<base::Result<std::string>(std::string_view path, std::string_view endpointID)> UpdateRegisterID =
    ini_files::UpdateRegisterID;

// Sets RegID of the named section (appended when missing) and saves.
inline std::function<base::Status(std::string_view path, std::string_view section, std::string_view value)>
    UpdateDeviceListRegID = ini_files::UpdateDeviceListRegID;

// Sets MACHINE_INFO/DCRegId and saves.
inline std::function<base::Status(std::string_view path, std::string_view regID)> UpdateDCRegID =
    ini_files::UpdateDCRegID;

}  // namespace utils
