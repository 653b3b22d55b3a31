/*
 * Implements the manager's install steps around the legacy config file and its backup. It reads
 * the registration id to decide the install state, makes sure both copies exist, and installs.
 * InstallLumarc first prepares the file: it generates the file from a token when neither copy
 * exists, or restores it from the backup when only the file is missing. It then registers through
 * a web post. File checks and copies go through isAbsent and copyFile, so tests can replace them.
 */
#include <errno.h>
#include <unistd.h>

#include "format/format.h"
#include "fs/atomic_file.h"
#include "fs/path_error.h"
#include "logger/process_identity.h"
#include "lumarcmanager/effects.h"
#include "lumarcmanager/lumarc_manager_impl.h"
#include "lumarcmanager/reg_id.h"
#include "utils/ini_accessors.h"

namespace lumarcmanager {
namespace {

constexpr std::string_view kFileName = configmanager::kLegacyConfigFileName;
// Used only in log text. The backup's path itself comes from pluginBackup().
constexpr std::string_view kBackupName = "LumarcMobile.ini.backup";
// The only edition the install path generates.
constexpr std::string_view kGeneratedEdition = "SRVA";
// The mode given to MakeDirs for the folder that the generated file goes into.
constexpr mode_t kNewFolderMode = 0755;

}  // namespace

lumarcManager::FilesPresent lumarcManager::checkLegacyFilesExistence() const {
  // A stat failure other than not-exist counts as present here.
  return {!isAbsent(pluginFile()), !isAbsent(pluginBackup())};
}

base::Result<InstallState> lumarcManager::CheckPrerequisitesToInstallLumarc(std::string_view transactionID) {
  // The installed file is checked first, then the backup. When the file exists, the backup is
  // never read.
  std::string path = installedFile();
  log->Info(transactionID, "Checking for %s at location : %s", kFileName, path);
  if (isAbsent(path)) {
    path = pluginBackup();
    log->Debug(transactionID, "%s not found! Checking for %s at location : %s", kFileName, kBackupName, path);
    if (isAbsent(path)) {
      log->Error(transactionID, "ErrFailedToProcess", "%s not found at location : %s", kBackupName, path);
      // With neither file, the result is a default state with id 0, not an error. The error is
      // only logged.
      return InstallState{};
    }
  }
  auto ids = utils::GetRegIDs(path);
  // A file that is present but unreadable, or that lacks the DCRegId key, is an error and is not
  // logged here.
  if (!ids) return format::Errorf("Lumarc installation found but failed to read %s. Error:%+v", path, ids.error());
  // An empty id means installed but not registered, which reads as id 0.
  if (ids->DCRegID.empty()) return InstallState{};
  // The tests show ids of 0, -1, "12a" and 18446744073709551616 all falling through to the error
  // below. A valid id comes back with NeedsCleanup false.
  if (const auto regID = ParseRegID(ids->DCRegID)) return InstallState{*regID, false};
  return format::Errorf("Invalid DcRegId %s", ids->DCRegID);
}

base::Status lumarcManager::AssertLegacyConfigFile() {
  // It is an error only when both copies are absent. Otherwise the missing copy is made from the
  // other.
  if (isAbsent(pluginFile()) && isAbsent(pluginBackup())) {
    return format::Errorf("no LumarcMobile found in installation dir %s", config->QuadrelTempLocationLinuxDarwin);
  }
  // The backup is made first. If the file was the missing one, the next step copies it back from
  // the backup, so one copy runs when one file is missing.
  if (isAbsent(pluginBackup())) {
    if (auto copied = copyFile(pluginFile(), pluginBackup()); !copied) {
      return format::Errorf("failed to create backup file TolvekMobile with error : %v", copied.error());
    }
  }
  if (isAbsent(pluginFile())) {
    if (auto copied = copyFile(pluginBackup(), pluginFile()); !copied) {
      return format::Errorf("failed to create file TolvekMobile with error : %v", copied.error());
    }
  }
  return base::Ok();
}

base::Status lumarcManager::restoreLegacyConfigFileFromBackup(std::string_view transactionID) {
  // The restore folder is the installation dir joined with the temp location, then cleaned.
  const std::string dir = logger::util::CleanPath(config->QuadrelInstallationDirLinux + "/" + config->TempLocation);
  // A failed chdir is only logged, and the copy is still attempted. On success, the process's
  // working directory stays changed after this call.
  if (::chdir(dir.c_str()) != 0) {
    log->Error(transactionID, "ErrFailedToProcess", "failed to change working directory to %s: %v", dir,
               fsutil::PathError("chdir", dir, errno));
  }
  const std::string target = logger::util::CleanPath(dir + "/" + std::string(kFileName));
  // If the backup is missing too, the copy's open error is returned. The no-token, no-file install
  // test shows this.
  if (auto copied = copyFile(pluginBackup(), target); !copied) {
    return format::Errorf("failed to create %s with error : %v", kFileName, copied.error());
  }
  return base::Ok();
}

// The file is generated where the registration reads it, and its backup is made at once, so a fresh
// machine ends registered with the id in both files.
base::Status lumarcManager::generateLegacyConfigFile(std::string_view transactionID, std::string_view edition,
                                                     std::string_view token, const utils::ProxySetting* proxy) {
  // Refers to the config's string, so the config must outlive this call.
  const std::string& dir = config->QuadrelTempLocationLinuxDarwin;
  log->Debug(transactionID, "generating %s in %s", kFileName, dir);
  // The folder may not exist on a fresh machine, so it is created before the file.
  if (auto made = fsutil::MakeDirs(dir, kNewFolderMode); !made) {
    return format::Errorf("failed to create %s with error %v", kFileName, made.error());
  }
  // The tests show this step fetching partner details for the token from the server. A refusal
  // there surfaces here.
  if (auto created = jmanager->CreateLegacyConfigFile(transactionID, edition, token, proxy, dir); !created) {
    return format::Errorf("failed to create %s with error %v", kFileName, created.error());
  }
  if (auto copied = copyFile(pluginFile(), pluginBackup()); !copied) {
    return format::Errorf("failed to create backup file TolvekMobile with error : %v", copied.error());
  }
  return base::Ok();
}

base::Status lumarcManager::InstallLumarc(std::string_view transactionID, std::string_view token,
                                          std::string_view endpointID, const utils::ProxySetting* proxy) {
  // Presence is read once at entry, so the branch follows the state before any preparation.
  const FilesPresent present = checkLegacyFilesExistence();
  // Stays Ok when no branch runs. With the file present, registration then works on the file as it
  // is.
  base::Status prepared;
  // Generation needs a token and both copies gone. With a token and only the backup present, the
  // file is restored instead, as a test shows.
  if (!token.empty() && !present.file && !present.backup) {
    log->Info(transactionID, "Token is present, but both the legacy config ini files missing. Generating %s file",
              kFileName);
    prepared = generateLegacyConfigFile(transactionID, kGeneratedEdition, token, proxy);
  } else if (!present.file) {
    log->Info(transactionID, "Token not present and %s not found. Attempting to restore using %s if present",
              kFileName, kBackupName);
    prepared = restoreLegacyConfigFileFromBackup(transactionID);
  }
  if (!prepared) return prepared.error();

  // Runs after any preparation. The tests show it writing the new id into the file and the backup.
  auto regID = GenerateRegIDWithWebPost(transactionID, endpointID, proxy);
  if (!regID) {
    log->Error(transactionID, "ErrFailedToProcess", "failed to generate RegID via webpost with err: %v",
               regID.error());
    // The same text is logged and returned.
    return format::Errorf("failed to generate RegID via webpost with err: %v", regID.error());
  }
  log->Info(transactionID, "Generated RegID via webpost. RegID: %s", *regID);
  return base::Ok();
}

}  // namespace lumarcmanager
