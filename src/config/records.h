#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/move_site_config.h"
#include "config/plugin_config.h"

namespace config {

// The records every component shares by reference. Each is created by the
// first successful read of its file and is absent until then; a failed read
// leaves it absent, so the next user tries the file again.
struct ProcessRecords {
  std::shared_ptr<PluginConfig> pluginConfig;
  std::shared_ptr<MoveSiteConfig> moveSiteConfig;
};

// Returns the process-wide records; a test starts afresh by assigning {}.
ProcessRecords& Records();

// Reads the plug-in configuration file into the process-wide PluginConfig and returns it.
// A file that holds no JSON object (null included) or a value of the wrong type for a key is an error.
base::Result<std::shared_ptr<PluginConfig>> ReadConfigFromJSON(const std::string& path);

// Reads the move-site file into the process-wide MoveSiteConfig and returns it.
base::Result<std::shared_ptr<MoveSiteConfig>> ReadMoveSiteFromJSON(const std::string& path);

// Sets the record's site and flag (when a record is given) and rewrites the
// move-site file at `path` with it, creating its folder (0755) when missing.
// Without a record the file receives the JSON literal null.
base::Status UpdateMoveSiteToConfig(MoveSiteConfig* record, const std::string& path, std::string_view site,
                                    bool initiated);

}  // namespace config
