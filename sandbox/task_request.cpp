/*
 * Builds the raw HTTP/1.1 request text for one of five plug-in tasks. A single table maps task
 * names to enum values and route names. The options fill a header list in a fixed order, and any
 * header whose text is empty is left out. The token is sealed by EncryptRegistrationToken, and the
 * proxy setting and the move body are sent as Base64 of JSON. The target and every header value
 * are checked for characters that would break the request framing before the text is joined.
 */
#include "task_request.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

#include "codec/base64.h"
#include "format/format.h"
#include "token_cipher.h"

namespace sandbox {
namespace {

struct TaskRoute {
  std::string_view name;
  Task task;
  std::string_view route;
};

// Both ParseTask and RouteOf search this table. A task missing from it would get an empty route,
// leaving a target of just the prefix and "/".
constexpr TaskRoute kRoutes[] = {
    {"install", Task::Install, "installLumarc"},
    {"uninstall", Task::Uninstall, "uninstallLumarc"},
    {"regenerate", Task::Regenerate, "regenerateregid"},
    {"force-regenerate", Task::ForceRegenerate, "forceregenerateregid"},
    {"move", Task::Move, "moveAgent"},
};

std::string_view RouteOf(Task task) {
  for (const auto& entry : kRoutes) {
    if (entry.task == task) return entry.route;
  }
  return {};
}

// A value holding CR, LF or NUL would split or end the header block.
bool IsSafeHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// ordered_json keeps insertion order, so the JSON always reads IP, Port, UserName, Password,
// Protocol. With default fields it is
// {"IP":"","Port":0,"UserName":"","Password":"","Protocol":""}.
std::string ProxyHeaderValue(const webclient::ProxySetting& proxy) {
  nlohmann::ordered_json setting;
  setting["IP"] = proxy.IP;
  setting["Port"] = proxy.Port;
  setting["UserName"] = proxy.UserName;
  setting["Password"] = proxy.Password;
  setting["Protocol"] = proxy.Protocol;
  return codec::EncodeBase64(setting.dump());
}

// For site "4711" the JSON {"dest_site_id":"4711"} is 23 bytes, and its Base64 is 32 characters,
// which becomes the Content-Length.
std::string MoveBody(const std::string& site) {
  nlohmann::ordered_json input;
  input["dest_site_id"] = site;
  return codec::EncodeBase64(input.dump());
}

}  // namespace

base::Result<Task> ParseTask(std::string_view name) {
  for (const auto& entry : kRoutes) {
    if (entry.name == name) return entry.task;
  }
  return format::Errorf("unknown task %q (want install, uninstall, regenerate, force-regenerate or move)", name);
}

base::Result<std::string> BuildTaskRequest(const TaskRequestOptions& options) {
  std::vector<std::pair<std::string, std::string>> headers;
  // Empty values are skipped here, so a header is left out whenever its text is empty rather than
  // sent blank.
  const auto add = [&headers](std::string name, std::string value) {
    if (!value.empty()) headers.emplace_back(std::move(name), std::move(value));
  };
  add("X-Request-Id", options.requestID);
  add("Velvane-Platform-Agent-Service-Url", options.agentServiceURL);
  // A token that is set, even to "", is sealed. The key-length or randomness error is returned at
  // once, before the target is checked.
  if (options.token) {
    auto sealed = EncryptRegistrationToken(*options.token, options.key);
    if (!sealed) return sealed.error();
    add("Velvane-Platform-Registration-Token", *sealed);
  }
  if (options.proxyHeader == ProxyHeader::Send) add("Velvane-Platform-Proxy-Setting", ProxyHeaderValue(options.proxy));
  add("Private-Endpoint", options.endpoint);
  // Without a site there is no body and no Content-Length. A site of "" still yields a non-empty
  // Base64 body.
  const std::string body = options.site ? MoveBody(*options.site) : "";
  if (!body.empty()) add("Content-Length", std::to_string(body.size()));

  const std::string target = options.pathPrefix + "/" + std::string(RouteOf(options.task));
  // A space, CR, LF or NUL in the prefix would split the request line, so the whole target is
  // refused.
  if (target.find_first_of(std::string_view(" \r\n\0", 4)) != std::string::npos) {
    return base::Error("the path prefix must not hold blanks, line breaks or NUL");
  }
  std::string request = "POST " + target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : headers) {
    if (!IsSafeHeaderValue(value)) return format::Errorf("the value of %s must not hold line breaks or NUL", name);
    request += name + ": " + value + "\r\n";
  }
  return request + "\r\n" + body;
}

}  // namespace sandbox
