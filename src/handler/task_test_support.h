#pragma once

// Shared fixture of the task handlers' tests: a scripted legacy agent manager that records its
// calls, a logger that keeps its records, a fixed clock and the move-site file in a temp folder.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/records.h"
#include "format/format.h"
#include "handler/handler.h"
#include "handler/request_headers.h"
#include "json/decode.h"
#include "logger/logger.h"
#include "logger/writer.h"
#include "lumarcmanager/lumarc_manager.h"
#include "support/temp_dir.h"

namespace handler::testing {

using namespace std::chrono_literals;

// 2025-01-02T03:04:05.5Z, Unix time 1735787045.
inline const TimePoint kNow = std::chrono::sys_days(std::chrono::year(2025) / 1 / 2) + 3h + 4min + 5s + 500ms;

// Names the proxy a call received, so tests see that it was passed on.
inline std::string describeProxy(const utils::ProxySetting* proxy) {
  if (proxy == nullptr) return "no-proxy";
  return proxy->IP.empty() ? "empty-proxy" : proxy->IP + ":" + std::to_string(proxy->Port);
}

// A legacy agent manager that answers from a script and records every call in order.
class FakeManager final : public lumarcmanager::LumarcManager {
 public:
  std::vector<std::string> calls;
  base::Status assertResult = base::Ok();
  // Answers of CheckPrerequisitesToInstallLumarc, in call order; nothing installed once used up.
  std::deque<base::Result<lumarcmanager::InstallState>> prerequisites;
  base::Status installResult = base::Ok();
  base::Status uninstallResult = base::Ok();
  base::Status updateSiteResult = base::Ok();
  base::Result<std::uint64_t> regenerateResult = std::uint64_t{0};
  // Runs inside UpdateSiteID, where the real manager rewrites the move-site record.
  std::function<void()> onUpdateSiteID;

  base::Status AssertLegacyConfigFile() override {
    calls.push_back("AssertLegacyConfigFile");
    return assertResult;
  }
  base::Result<lumarcmanager::InstallState> CheckPrerequisitesToInstallLumarc(std::string_view txid) override {
    calls.push_back(format::Sprintf("CheckPrerequisitesToInstallLumarc %s", txid));
    if (prerequisites.empty()) return lumarcmanager::InstallState{};
    auto next = prerequisites.front();
    prerequisites.pop_front();
    return next;
  }
  base::Result<std::pair<std::string, bool>> CheckPrerequisitesToInstallLumarcForWindows(
      std::string_view, const utils::ProxySetting*) override {
    calls.push_back("CheckPrerequisitesToInstallLumarcForWindows");
    return std::pair<std::string, bool>{};
  }
  void DeleteSetupFolder() override { calls.push_back("DeleteSetupFolder"); }
  base::Result<std::string> GenerateRegIDWithWebPost(std::string_view, std::string_view,
                                                     const utils::ProxySetting*) override {
    calls.push_back("GenerateRegIDWithWebPost");
    return std::string();
  }
  base::Result<std::pair<std::string, std::string>> GetZIPMD5(std::string_view, const utils::ProxySetting*) override {
    calls.push_back("GetZIPMD5");
    return std::pair<std::string, std::string>{};
  }
  base::Status InstallLumarc(std::string_view txid, std::string_view token, std::string_view endpointID,
                             const utils::ProxySetting* proxy) override {
    calls.push_back(format::Sprintf("InstallLumarc %s token=%q endpoint=%q %s", txid, token, endpointID,
                                    describeProxy(proxy)));
    return installResult;
  }
  base::Status InstallLumarcFromSource(std::string_view) override {
    calls.push_back("InstallLumarcFromSource");
    return base::Ok();
  }
  base::Result<std::uint64_t> RegenerateRegID(std::string_view txid, std::string_view endpointID,
                                              const utils::ProxySetting* proxy) override {
    calls.push_back(format::Sprintf("RegenerateRegID %s endpoint=%q %s", txid, endpointID, describeProxy(proxy)));
    return regenerateResult;
  }
  base::Status UninstallLumarc(std::string_view txid, const utils::ProxySetting* proxy) override {
    calls.push_back(format::Sprintf("UninstallLumarc %s %s", txid, describeProxy(proxy)));
    return uninstallResult;
  }
  base::Status UpdateSiteID(std::string_view txid, std::string_view endpointID, std::string_view siteID,
                            const utils::ProxySetting* proxy) override {
    calls.push_back(format::Sprintf("UpdateSiteID %s endpoint=%q site=%q %s", txid, endpointID, siteID,
                                    describeProxy(proxy)));
    if (onUpdateSiteID) onUpdateSiteID();
    return updateSiteResult;
  }
};

// What a task gave back, opened up for assertions.
struct TaskOutcome {
  bool hasResponse = false;
  json::Value body;  // the notification
  std::string brokerPath;
  std::string error;  // the error returned beside the response; empty for none
};

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now = [] { return kNow; };
    config::Records() = {};
    static std::atomic<int> serial{0};
    logger::Config config;
    config.Name = "task-test-" + std::to_string(serial++);
    config.LogLevel = logger::LogLevel::TRACE;
    config.Destination = logger::Destination::DISCARD;
    record_.log = logger::Create(config).logger;
    record_.log->SetWriter(logLines_);
    record_.cfg = std::make_shared<config::PluginConfig>();
    record_.cfg->MoveSiteDir = dir_.path().string();
    record_.cfg->RegistrationTokenKey = "0123456789abcdef0123456789abcdef";
    record_.mgr = manager_;
  }
  void TearDown() override {
    now = [] { return std::chrono::system_clock::now(); };
    config::Records() = {};
  }

  // Returns a request with transaction id "tx-1" and the given headers.
  static protocol::Request request(const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    protocol::Request r;
    r.Headers.SetKeyValue(std::string(kRequestIdHeader), "tx-1");
    for (const auto& [name, value] : headers) r.Headers.SetKeyValue(name, value);
    return r;
  }

  // Runs a task on a copy of the handler record, as the dispatch does.
  TaskOutcome run(protocol::RouteResult (*task)(const handler&, protocol::Request&), protocol::Request r) {
    const handler copy = record_;
    auto [response, error] = task(copy, r);
    TaskOutcome out;
    out.error = error ? error->Message() : "";
    if (!response) return out;
    out.hasResponse = true;
    EXPECT_EQ(response->Status, 200);
    EXPECT_EQ(response->TransactionID, "tx-1");
    EXPECT_EQ(response->Headers.GetKeyValue("Velvane-Plugin-Path"),
              response->Headers.GetKeyValue("Velvane-Plugin-Broker-Path"));
    out.brokerPath = response->Headers.GetKeyValue("Velvane-Plugin-Broker-Path");
    auto parsed = json::ParseFirst(response->Body.value_or(""));
    EXPECT_TRUE(parsed.ok());
    if (parsed) out.body = *parsed;
    return out;
  }

  // Checks the notification's outcome fields; an empty regID means the key must be absent.
  static void expectNotification(const TaskOutcome& out, const std::string& action, const std::string& status,
                                 const std::string& description, const std::string& regID = "") {
    ASSERT_TRUE(out.hasResponse);
    const std::string name = action == "reGenerateRegID" ? "reGenerateRegID" : "agentInstallNotification";
    EXPECT_EQ(out.brokerPath, "/" + name);
    EXPECT_EQ(out.body.value("name", ""), name);
    EXPECT_EQ(out.body.value("action", ""), action);
    EXPECT_EQ(out.body.value("actionStatus", ""), status);
    EXPECT_EQ(out.body.value("statusDescription", ""), description);
    if (regID.empty()) {
      EXPECT_FALSE(out.body.contains("LegacyRegID"));
    } else {
      EXPECT_EQ(out.body.value("LegacyRegID", ""), regID);
    }
  }

  // Returns the log records' messages in order, each as "LEVEL message".
  std::vector<std::string> logMessages() const {
    std::vector<std::string> out;
    const std::string text = logLines_->Text();
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = std::min(text.find('\n', start), text.size());
      const std::string line = text.substr(start, end - start);
      for (const char* level : {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"}) {
        const std::string marker = format::Sprintf(": %-6s ", level);
        if (const auto at = line.find(marker); at != std::string::npos) {
          out.push_back(std::string(level) + " " + line.substr(at + marker.size()));
          break;
        }
      }
      start = end + 1;
    }
    return out;
  }
  // Returns the index of the first message that starts with `prefix`, or -1.
  int logIndex(const std::string& prefix) const {
    const auto messages = logMessages();
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  int logCount(const std::string& prefix) const {
    int count = 0;
    for (const auto& m : logMessages()) count += m.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
  std::string logText() const { return logLines_->Text(); }

  // Writes the move-site file with the given state.
  void writeMoveSite(const std::string& content) {
    testsupport::WriteFile(config::MoveSiteFilePath(*record_.cfg), content);
  }

  testsupport::TempDir dir_;
  std::shared_ptr<FakeManager> manager_ = std::make_shared<FakeManager>();
  std::shared_ptr<logger::BufferWriter> logLines_ = std::make_shared<logger::BufferWriter>();
  handler record_;
};

}  // namespace handler::testing
