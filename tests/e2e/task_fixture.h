#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/process_runner.h"
#include "support/temp_dir.h"
#include "task_request.h"

// A temporary legacy layout, configuration and provkit-sandbox for running task
// requests through the real plug-in binary; stand-ins for systemctl, the
// help-desk tool and the uninstall script record their runs.
namespace e2e {

inline constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kRequestID = "e2e-1";
inline constexpr const char* kEndpoint = "ep-77";

// The plug-in's copy of the legacy configuration of a registered machine.
inline constexpr const char* kRegisteredIni =
    "[CONTROLLER_INFO]\nMemberId=P1\nSiteId=S1\n\n"
    "[MACHINE_INFO]\nMachineName=host1\nRegisterID=old-ep\nDCRegId=555\nAgentType=SRVA\n";

// Returns the whole output of a status notification as the agent receives it, times normalised.
std::string Notification(const std::string& action, const std::string& status, const std::string& description,
                         const std::string& regID = "");

// Returns the value of the first line "key=value" in an INI text, or none.
std::optional<std::string> IniValue(const std::string& text, const std::string& key);

// Tells whether `text` is a non-empty run of decimal digits.
bool IsDecimal(std::string_view text);

// Returns the text between the first `start` and the next `end`; empty when there is none.
std::string TextBetween(const std::string& text, const std::string& start, const std::string& end);

// Writes a file and makes it executable.
void WriteExecutable(const std::string& path, const std::string& content);

// One request the sandbox received.
struct Received {
  std::string method, path, query, body;
};

class TaskFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  std::string calls() const { return dir_ / "calls.txt"; }
  std::string lumarc(const std::string& name) const { return dir_ / ("lumarc/" + name); }
  std::string plugin(const std::string& name) const { return dir_ / ("quadrel/tmp/" + name); }
  std::string moveSiteFile() const { return dir_ / "movesite/provkit_agent_plugin_move_site.json"; }
  std::string logFile() const { return logPath_; }

  // (Re)starts the sandbox with its known token and the given fault options; requests of an earlier
  // sandbox stay in the log.
  void startSandbox(std::vector<std::string> faults);

  // Writes the configuration and returns the command that runs the plug-in on one request built for the task.
  Command taskCommand(sandbox::TaskRequestOptions options);
  // Runs the plug-in on one request built for the task; it must exit with status 0. Times in the
  // output are normalised.
  Finished run(sandbox::TaskRequestOptions options);
  static sandbox::TaskRequestOptions task(sandbox::Task which);

  // Returns the requests the sandbox received so far, in order.
  std::vector<Received> received() const;
  std::string ranCommands() const { return testsupport::ReadFile(calls()); }

  // The legacy agent as its installer leaves it: its configuration, device list and uninstall script.
  void installLegacyAgent();
  void writePluginCopies(const std::string& content);
  void expectPluginCopies(const std::string& key, const std::string& value);

  // Checks a registration post: the page, the query from the legacy file and the XML body, whose GUID is
  // the endpoint id given, "_" and the Unix time.
  static void expectRegistration(const Received& r, const std::string& endpointID);
  static void expectRelease(const Received& r, const std::string& regID);

  testsupport::TempDir dir_;
  std::uint64_t firstRegID_ = 1000;
  // The registration token the sandbox knows, for partner P1 and site S1.
  std::string knownToken_ = "tok-1";
  std::string baseURL_;
  std::optional<Background> sandbox_;
  // Keys set over the default configuration (a null value removes the key).
  nlohmann::ordered_json configChanges_ = nlohmann::ordered_json::object();
  // NAME=value entries added to the plug-in's environment.
  std::vector<std::string> extraEnv_;
  std::string logPath_ = dir_ / "plugin.log";

 private:
  void writeConfig();
};

}  // namespace e2e
