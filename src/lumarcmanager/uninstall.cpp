/*
 * Removes the legacy agent in one of two ways. When the configured uninstall script exists,
 * updateShellFile first blanks each line that names the platform uninstaller, and then bash runs
 * the script with its output captured. When the script is missing, the registration is released
 * through DeleteRegIDWithWebPost instead. The script path never posts.
 */
#include "format/format.h"
#include "fs/atomic_file.h"
#include "fs/read_file.h"
#include "logger/process_identity.h"
#include "lumarcmanager/effects.h"
#include "lumarcmanager/lumarc_manager_impl.h"
#include "lumarcmanager/process.h"

namespace lumarcmanager {
namespace {

// The platform's own uninstaller: the legacy script must not call it while the platform removes the legacy agent.
constexpr std::string_view kPlatformUninstaller = "/opt/Quadrel/tmptools/uninstall.sh";
constexpr mode_t kNewScriptMode = 0777;

}  // namespace

base::Status lumarcManager::UninstallLumarc(std::string_view transactionID, const utils::ProxySetting* proxy) {
  log->Info(transactionID, "Starting Lumarc uninstallation process");
  // The script is always the one the configuration names inside the legacy agent's folder.
  const std::string script =
      logger::util::CleanPath(config->LumarcInstallationDirLinux + "/" + config->LumarcUninstallLinux);
  if (isAbsent(script)) {
    log->Info(transactionID,
              "Uninstallation script not found in legacy agent setup directoy %s. Continuing uninstallation with "
              "Webpost to mark RegID as uninstalled.",
              script);
    if (auto released = DeleteRegIDWithWebPost(transactionID, proxy); !released) {
      log->Error(transactionID, "ErrFailedToProcess", "failed to delete RegID via WebPost, error : %v",
                 released.error());
      // The release error is returned unchanged after it is logged.
      return released;
    }
    return base::Ok();
  }

  // updateShellFile returns nothing, so a script it could not read or rewrite is still run as it
  // stands.
  updateShellFile(transactionID, script);
  // A non-zero exit becomes the error, as in "exit status 1"; the captured output only reaches the
  // debug log.
  auto output = RunProgram("/bin/bash", {script}, ProgramOutput::Capture);
  if (!output) return format::Errorf("error occurred while uninstalling Lumarc, error: %v", output.error());
  log->Debug(transactionID, "LumarcUninstall script output: %s", *output);
  log->Info(transactionID, "Lumarc uninstallation completed successfully");
  return base::Ok();
}

// Each line naming the platform's uninstaller becomes an empty line; every other byte stays as it was.
void lumarcManager::updateShellFile(std::string_view transactionID, const std::string& path) {
  log->Info(transactionID, "Checking %s for content to remove", path);
  std::string content;
  if (auto read = fsutil::ReadFile(path); read) {
    content = std::move(*read);
  } else {
    // An unreadable file leaves content empty. The loop below sees that as one empty line without
    // the marker, so nothing is written.
    log->Info(transactionID, "Error in reading:", read.error());
  }

  std::string cleaned;
  bool removed = false;
  std::size_t start = 0;
  while (true) {
    // find gives npos after the last newline, and min clamps it to the size, so a final line
    // without a line end is still read. For "a\nb" the lines are "a" and then "b".
    const std::size_t end = std::min(content.find('\n', start), content.size());
    const std::string_view line = std::string_view(content).substr(start, end - start);
    if (line.find(kPlatformUninstaller) != std::string_view::npos) {
      // The marked line is written as a line end, and the separator below adds another. A marked
      // line followed by a newline therefore becomes two line ends.
      cleaned.push_back('\n');
      removed = true;
    } else {
      cleaned.append(line);
    }
    // The last piece gets no separator, so the file's ending is kept. That piece is empty when the
    // file ends with a newline.
    if (end == content.size()) break;
    cleaned.push_back('\n');
    start = end + 1;
  }
  // Returning here leaves the file unwritten, which keeps its inode and modification time.
  if (!removed) {
    log->Info(transactionID, "Content to remove not found in %s. No changes made.", path);
    return;
  }

  // A failed rewrite is only warned about, and the script is then run unchanged.
  if (auto written = fsutil::WriteFileAtomic(path, cleaned, kNewScriptMode); !written) {
    log->Warn(transactionID, "Error in writing to file: %s, error: %v", path, written.error());
  }
  log->Info(transactionID, "File process completed for %s", path);
}

}  // namespace lumarcmanager
