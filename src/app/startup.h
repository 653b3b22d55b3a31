#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "base/result.h"
#include "protocol/stream.h"

namespace app {

// The transaction id of start-up log lines.
inline constexpr std::string_view kStartupTxid = "provkit-plugin";

// Returns the log file path: the second argument when there is one (even
// empty), else "provkit_agent_plugin.log" in the program's absolute directory.
base::Result<std::string> ResolveLogFilePath(const std::vector<std::string>& args);

// The run function: reads the configuration, reconfigures the logger, refuses
// to run beside a legacy installer and answers the one request.
Outcome Run(const std::vector<std::string>& args, const std::string& logFilePath, protocol::Writer& out);

}  // namespace app
