/*
 * Maps the two move-site fields to and from JSON under their member names and builds the move-site
 * file's path.
 */
#include "config/move_site_config.h"

namespace config {

void MoveSiteConfig::Decode(json::ObjectReader& r) {
  r.Field("IsMoveSiteInitiated", IsMoveSiteInitiated);
  r.Field("MoveToSite", MoveToSite);
}

void MoveSiteConfig::Encode(json::ObjectWriter& w) const {
  w.Field("IsMoveSiteInitiated", IsMoveSiteInitiated);
  w.Field("MoveToSite", MoveToSite);
}

std::string MoveSiteFilePath(const PluginConfig& config) {
  std::string folder = config.MoveSiteDir.empty() ? kDefaultMoveSiteDir : config.MoveSiteDir;
  // "/tmp/ms" and "/tmp/ms/" both become "/tmp/ms/" before the file name.
  if (!folder.ends_with('/')) folder.push_back('/');
  return folder + kMoveSiteFileName;
}

}  // namespace config
