#pragma once

#include <string>

#include "config/plugin_config.h"
#include "json/decode.h"
#include "json/encode.h"

namespace config {

// The name of the move-site file inside its folder.
inline constexpr const char* kMoveSiteFileName = "provkit_agent_plugin_move_site.json";

// Whether a move to another site was asked for and not yet completed, and to
// which site; the only state the plug-in carries from one process to the next.
struct MoveSiteConfig {
  bool IsMoveSiteInitiated = false;
  std::string MoveToSite;  // empty when no move is pending

  void Decode(json::ObjectReader& r);
  void Encode(json::ObjectWriter& w) const;
};

// Returns the move-site file's path: the configured folder (the default one
// when the setting is empty) and the file name.
std::string MoveSiteFilePath(const PluginConfig& config);

}  // namespace config
