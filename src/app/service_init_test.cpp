/*
 * Checks which paths SetupOsArgs takes from the arguments and which defaults stay, over
 * program-only, empty, surplus and missing arguments.
 */
#include "app/service_init.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(ServiceInit, TakesNonEmptyArgumentsOverTheDefaults) {
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::string config, log, executable;
  } cases[] = {
      {"program only", {"/opt/x/provkit-plugin"}, "cfg-default.json", "log-default.log", "/opt/x"},
      {"both paths", {"provkit-plugin", "c.json", "l.log"}, "c.json", "l.log", "."},
      {"empty paths keep defaults", {"./bin//provkit-plugin", "", ""}, "cfg-default.json", "log-default.log", "bin"},
      {"more arguments than used", {"/provkit-plugin", "c.json", "l.log", "x"}, "c.json", "l.log", "/"},
      {"no arguments", {}, "cfg-default.json", "log-default.log", ""},
      {"empty program path", {"", "c.json"}, "c.json", "log-default.log", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ServiceInit per case, instead of the process-wide one, keeps each case from seeing
    // another's paths.
    ServiceInit init;
    // These are the indexes start-up passes: argument 1 is the configuration and argument 2 the
    // log.
    init.SetupOsArgs("cfg-default.json", "log-default.log", c.args, 1, 2);
    EXPECT_EQ(init.GetConfigPath(), c.config);
    EXPECT_EQ(init.GetLogFilePath(), c.log);
    EXPECT_EQ(init.GetExecutablePath(), c.executable);
  }
}

}  // namespace
}  // namespace app
