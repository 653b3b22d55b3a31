#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "webclient/client_config.h"

namespace sandbox {

// The plug-in's five tasks, each on a route of its own.
enum class Task { Install, Uninstall, Regenerate, ForceRegenerate, Move };

// Whether the request carries "Velvane-Platform-Proxy-Setting".
enum class ProxyHeader { Send, Omit };

// Parses a task name: install, uninstall, regenerate, force-regenerate or move.
base::Result<Task> ParseTask(std::string_view name);

// Everything the agent puts into one task request; unset texts leave their header out.
struct TaskRequestOptions {
  Task task = Task::Install;
  std::string pathPrefix = "/provkit";
  std::string requestID;
  std::string agentServiceURL;
  std::string endpoint;
  webclient::ProxySetting proxy;
  ProxyHeader proxyHeader = ProxyHeader::Send;
  std::optional<std::string> token;  // clear text; sent encrypted under `key`
  std::string key;
  std::optional<std::string> site;  // the move body's destination site
};

// Builds the exact HTTP/1.1 request text the agent writes to the plug-in's
// standard input, CRLF line ends, body included.
base::Result<std::string> BuildTaskRequest(const TaskRequestOptions& options);

}  // namespace sandbox
