/*
 * Registers and releases the legacy agent's registration ID through XML web posts. Both flows read
 * the legacy INI file, taking the plug-in file if it exists and its backup otherwise. Each builds
 * an XML body and posts it to the primary URL, falling back to the secondary only when the primary
 * request itself fails, and then requires status 200. Registration validates the ID in the reply
 * and writes it through storeDCRegID. Release posts the stored ID and then writes an empty one.
 * Times come from now() and host data from getSystemInfo().
 */
#include <time.h>

#include "format/format.h"
#include "lumarcmanager/effects.h"
#include "lumarcmanager/lumarc_manager_impl.h"
#include "lumarcmanager/reg_id.h"
#include "model/web_post.h"
#include "utils/credentials.h"
#include "utils/ini_accessors.h"

namespace lumarcmanager {
namespace {

// These fixed values go into every release body.
constexpr std::string_view kUninstallPID = "UninstallAgent";
constexpr std::string_view kUninstallStatus = "SUCCESS";
constexpr std::string_view kUninstallDescription = "Marking RegID Uninstalled from provkit-plugin";

// localtime_r fills a caller-owned struct, so the result depends only on the process time zone.
std::tm LocalTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

// 2025-01-31 17:05:09
std::string SystemDate(std::chrono::system_clock::time_point time) {
  const std::tm t = LocalTime(time);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0. Year 125 and month 0 therefore print as 2025-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// 31/01/2025 17:05:09 PM: a 24-hour clock with the half of the day after it, as the legacy pages read it.
std::string UninstallTime(std::chrono::system_clock::time_point time) {
  const std::tm t = LocalTime(time);
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d %s", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec, t.tm_hour < 12 ? "AM" : "PM");
  return text;
}

// Percent-encodes a query value (RFC 3986 unreserved characters stay), so an "&" or "#" in a legacy
// value cannot add or change parameters.
std::string EscapeQueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    // The unsigned cast keeps bytes above 0x7F positive, so b >> 4 and b & 0xF index kHex
    // correctly. For example '&' (0x26) becomes "%26" and a space becomes "%20".
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.append({'%', kHex[b >> 4], kHex[b & 0xF]});
    }
  }
  return out;
}

// Only whether the stat call succeeds matters here; the stat data is discarded.
bool statSucceeds(const std::string& path) { return static_cast<bool>(statFile(path)); }

}  // namespace

std::string lumarcManager::webPostSourceFile() const {
  if (statSucceeds(pluginFile())) return pluginFile();
  if (statSucceeds(pluginBackup())) return pluginBackup();
  // An empty path means neither file exists, and both callers check for it.
  return {};
}

base::Status lumarcManager::storeDCRegID(std::string_view transactionID, std::string_view regID) {
  // The plug-in file is updated only if it already exists, so it is never created here, and a
  // failure on it is logged but not returned.
  if (statSucceeds(pluginFile())) {
    if (auto updated = utils::UpdateDCRegID(pluginFile(), regID); !updated) {
      log->Error(transactionID, "ErrProcessingFile", "failed to update %s: %v", pluginFile(), updated.error());
    }
  }
  // The backup is always written, and its result becomes the function's result. A missing backup
  // therefore fails even after the plug-in copy was updated.
  auto updated = utils::UpdateDCRegID(pluginBackup(), regID);
  if (!updated) {
    log->Error(transactionID, "ErrProcessingFile", "failed to update %s: %v", pluginBackup(), updated.error());
  }
  return updated;
}

base::Result<communication::HttpResponse> lumarcManager::postToPrimaryThenSecondary(
    const std::function<base::Result<communication::HttpResponse>(std::string_view baseURL)>& post) const {
  auto response = post(config->PrimaryWebPostURL);
  // Any response from the primary is final, even a 500. Only a request error sends the call to the
  // secondary.
  if (response) return response;
  return post(config->SecondaryWebPostURL);
}

base::Result<std::string> lumarcManager::GenerateRegIDWithWebPost(std::string_view transactionID,
                                                                  std::string_view endpointID,
                                                                  const utils::ProxySetting* proxy) {
  // The guid joins the endpoint ID and the current epoch seconds. For "ep-9" at 1738343109 seconds
  // the guid is "ep-9_1738343109".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
  const std::string guid = format::Sprintf("%s_%d", endpointID, seconds);

  const std::string path = webPostSourceFile();
  if (path.empty()) return base::Error("cannot retrieve partner details as legacy files not found");
  log->Debug(transactionID, "Reading partner details from %s", path);

  auto details = utils::GetPartnerDetailsFromINI(path);
  if (!details) return format::Errorf("failed to get partner details from %s , error %v", path, details.error());
  const std::vector<std::string>& d = *details;
  // Exactly three details are required. They are passed in order as the member ID, the site ID and
  // the agent type.
  if (d.size() != 3) return format::Errorf("failed to get partner details from %s , error %v", path, d);

  auto regID = callGenerateRegIDWebPost(transactionID, d[0], d[1], d[2], proxy, guid);
  if (!regID) {
    log->Error(transactionID, "ErrFailedToProcess", "failed to call webpost err %v", regID.error());
    return regID.error();
  }
  // The ID is validated before anything is stored, so a rejected reply leaves both files
  // unchanged. The tests show that zero, negative, non-numeric, newline-terminated and over-64-bit
  // IDs are refused.
  if (!ParseRegID(*regID)) return base::Error("invalid or non-numeric reg id");
  // A store failure becomes the result even though the server has already issued an ID.
  if (auto stored = storeDCRegID(transactionID, *regID); !stored) return stored.error();
  return *regID;
}

base::Result<std::string> lumarcManager::callGenerateRegIDWebPost(std::string_view transactionID,
                                                                  std::string_view memberID, std::string_view siteID,
                                                                  std::string_view agentType,
                                                                  const utils::ProxySetting* proxy,
                                                                  std::string_view guid) {
  // No request is made only when both URLs are empty.
  if (config->PrimaryWebPostURL.empty() && config->SecondaryWebPostURL.empty()) {
    return base::Error("webpost urls not found");
  }
  const std::string body = createWebPostLinuxRegisterBody(memberID, siteID, agentType, guid);
  log->Debug(transactionID, "%s", body);

  auto response = postToPrimaryThenSecondary([&](std::string_view baseURL) {
    return doRegisterWebPost(transactionID, baseURL, memberID, siteID, agentType, proxy, body);
  });
  if (!response) return response.error();
  // format::Nil renders as "<nil>", which gives messages such as "ERROR: Status: 500 , Response
  // Body: boom, err <nil>".
  if (response->Status != 200) {
    return format::Errorf("ERROR: Status: %v , Response Body: %s, err %v", response->Status, response->Body,
                          format::Nil{});
  }
  log->Debug(transactionID, "Response content: %s", response->Body);
  // The reply must hold three fields separated by "|" with a non-empty third field. "a|b|12345"
  // yields "12345".
  return ParseRegistrationReply(response->Body);
}

base::Result<communication::HttpResponse> lumarcManager::doRegisterWebPost(
    std::string_view transactionID, std::string_view baseURL, std::string_view memberID, std::string_view siteID,
    std::string_view agentType, const utils::ProxySetting* proxy, std::string_view body) {
  // Only the three query values are percent-encoded; baseURL is used as it stands.
  const std::string url = format::Sprintf("%s/tfr_wplinuxreg.asp?mmid=%s&sid=%s&rty=%s", baseURL,
                                          EscapeQueryValue(memberID), EscapeQueryValue(siteID),
                                          EscapeQueryValue(agentType));
  // No extra headers are passed, so the request carries no Content-Type header.
  auto response = communication->CreateAndExecuteRequest("POST", url, transactionID, body, {}, proxy);
  if (!response) {
    // Each unreachable URL is logged here, and the error is passed back so that
    // postToPrimaryThenSecondary can try the secondary.
    log->Error(transactionID, "ErrFailedToProcess", "failed to reach url - %s: %v", url, response.error());
  }
  return response;
}

std::string lumarcManager::createWebPostLinuxRegisterBody(std::string_view memberID, std::string_view siteID,
                                                          std::string_view agentType, std::string_view guid) const {
  const SystemInfo system = getSystemInfo();
  model::WebPostLinuxRegister record;
  record.GUID = guid;
  record.MemberID = memberID;
  record.SiteID = siteID;
  record.SystemName = system.HostName;
  record.OSName = system.OSName;
  // SanitizeString strips characters such as quotes, backslashes and the surrounding spaces. In
  // the tests, ` "5.10\kernel" ` becomes "5.10kernel".
  record.OSVersion = utils::SanitizeString(system.OSVersion);
  record.SystemDate = SystemDate(now());
  record.RegType = agentType;
  return model::GetWebPostLinuxRegisterXMLBytes(record);
}

base::Status lumarcManager::DeleteRegIDWithWebPost(std::string_view transactionID, const utils::ProxySetting* proxy) {
  const std::string path = webPostSourceFile();
  if (path.empty()) {
    log->Error(transactionID, "ErrFailedToProcess", "cannot retrieve regid details as legacy files not found");
    return base::Error("cannot retrieve regid details as legacy files not found");
  }
  // The stored ID may be empty. The release is then still posted, with an empty regid element.
  auto ids = utils::GetRegIDs(path);
  if (!ids) {
    log->Error(transactionID, "ErrFailedToProcess", "failed to read reg id. err: %v", ids.error());
    return format::Errorf("failed to get regid details %v", ids.error());
  }
  // On failure neither file is changed.
  if (auto released = callDeleteRegIDWebPost(transactionID, ids->DCRegID, proxy); !released) {
    log->Error(transactionID, "ErrFailedToProcess", "failed to call webpost err %v", released.error());
    return released;
  }
  // Clearing the ID uses the same rule as registration: the plug-in copy is cleared only if it
  // exists, and the backup's result is returned.
  return storeDCRegID(transactionID, "");
}

base::Status lumarcManager::callDeleteRegIDWebPost(std::string_view transactionID, std::string_view regID,
                                                   const utils::ProxySetting* proxy) {
  if (config->PrimaryWebPostURL.empty() && config->SecondaryWebPostURL.empty()) {
    return base::Error("webpost urls not found");
  }
  const std::string body = createWebPostAgentUninstallPIDBody(regID);
  log->Debug(transactionID, "%s", body);

  auto response = postToPrimaryThenSecondary(
      [&](std::string_view baseURL) { return doUninstallWebPost(transactionID, baseURL, body, proxy); });
  if (!response) return response.error();
  // The reply body is logged before the status check, so refused replies are logged as well.
  log->Debug(transactionID, "Response content: %s", response->Body);
  if (response->Status != 200) {
    return format::Errorf("ERROR: Status: %v , Response Body: %s, err %v", response->Status, response->Body,
                          format::Nil{});
  }
  return base::Ok();
}

base::Result<communication::HttpResponse> lumarcManager::doUninstallWebPost(std::string_view transactionID,
                                                                            std::string_view baseURL,
                                                                            std::string_view body,
                                                                            const utils::ProxySetting* proxy) {
  // The release URL carries no query; the ID travels only in the body.
  const std::string url = format::Sprintf("%s/tfr_wpagentuninstallpid.asp", baseURL);
  auto response = communication->CreateAndExecuteRequest("POST", url, transactionID, body, {}, proxy);
  if (!response) {
    log->Error(transactionID, "ErrFailedToProcess", "failed to reach url - %s: %v", url, response.error());
  }
  return response;
}

std::string lumarcManager::createWebPostAgentUninstallPIDBody(std::string_view regID) const {
  model::WebPostAgentUninstallPID record;
  record.RegID = regID;
  record.PID = kUninstallPID;
  // Both times are the current local time in the day/month/year form with an AM or PM suffix.
  record.LRDTime = UninstallTime(now());
  record.NRDTime = UninstallTime(now());
  record.LRStatus = kUninstallStatus;
  record.Description = kUninstallDescription;
  return model::GetWebPostAgentUninstallPIDXMLBytes(record);
}

}  // namespace lumarcmanager
