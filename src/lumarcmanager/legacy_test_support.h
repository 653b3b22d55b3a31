#pragma once

// Shared fixtures of the legacy manager's tests: a loopback server playing the legacy web-post pages
// and the agent service's token resource, a logger that records its lines, fixed effects, and a
// temporary tree with the plug-in's and the installed agent's folders.

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "communication/communication.h"
#include "communication/token.h"
#include "config/plugin_config.h"
#include "format/format.h"
#include "logger/log.h"
#include "logger/logger.h"
#include "logger/writer.h"
#include "lumarcmanager/effects.h"
#include "lumarcmanager/lumarc_manager_impl.h"
#include "support/temp_dir.h"
#include "webclient/test_servers.h"

namespace lumarcmanager::testing {

// A real logger at TRACE level whose text records are kept in memory.
class RecordingLog {
 public:
  RecordingLog() {
    static int count = 0;
    logger::Config config;
    config.Name = format::Sprintf("lumarcmanager-test-%d", ++count);
    config.LogLevel = logger::LogLevel::TRACE;
    config.Destination = logger::Destination::DISCARD;
    log = logger::Create(config).logger;
    log->SetWriter(buffer_);
  }

  // Returns the messages of the records at `level` ("ERROR", "INFO", "DEBUG"), in order.
  std::vector<std::string> Lines(std::string_view level) const {
    std::string marker = ": " + std::string(level);
    marker.resize(std::max<std::size_t>(marker.size(), 8), ' ');  // names are padded to six characters
    marker += ' ';
    std::vector<std::string> out;
    const std::string text = buffer_->Text();
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = std::min(text.find('\n', start), text.size());
      const std::string_view line(text.data() + start, end - start);
      if (const auto at = line.find(marker); at != std::string_view::npos) out.emplace_back(line.substr(at + marker.size()));
      start = end + 1;
    }
    return out;
  }

  std::shared_ptr<logger::Log> log;

 private:
  std::shared_ptr<logger::BufferWriter> buffer_ = std::make_shared<logger::BufferWriter>();
};

// One request as the loopback server received it; `target` is the raw path and query.
struct ReceivedRequest {
  std::string method;
  std::string target;
  std::string body;
  httplib::Headers headers;
};

// A canned answer of one page.
struct Reply {
  int status = 200;
  std::string body;
};

// Plays the legacy pages under /legacy and the token resource under /agent on 127.0.0.1.
class LegacyServer {
 public:
  LegacyServer() {
    server_.Post("/legacy/tfr_wplinuxreg.asp", [this](const httplib::Request& q, httplib::Response& r) {
      Answer(q, r, registerReply);
    });
    server_.Post("/legacy/tfr_wpagentuninstallpid.asp", [this](const httplib::Request& q, httplib::Response& r) {
      Answer(q, r, uninstallReply);
    });
    server_.Get(R"(/agent/tokens/.*)", [this](const httplib::Request& q, httplib::Response& r) {
      Answer(q, r, tokenReply);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LegacyServer() {
    server_.stop();
    thread_.join();
  }
  LegacyServer(const LegacyServer&) = delete;
  LegacyServer& operator=(const LegacyServer&) = delete;

  std::string LegacyURL() const { return format::Sprintf("http://127.0.0.1:%d/legacy", port_); }
  std::string AgentURL() const { return format::Sprintf("http://127.0.0.1:%d/agent", port_); }
  std::vector<ReceivedRequest> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  Reply registerReply{200, "OK|Registered|12345"};
  Reply uninstallReply{200, "OK"};
  Reply tokenReply{200, R"({"PartnerID":"M&1","ClientID":"C1","SiteID":"S1","EndpointID":"E1"})"};

 private:
  void Answer(const httplib::Request& q, httplib::Response& r, const Reply& reply) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({q.method, q.target, q.body, q.headers});
    }
    r.status = reply.status;
    r.set_content(reply.body, "text/plain");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
};

// 2025-01-31 17:05:09 UTC; the tests read local time in UTC.
inline std::chrono::system_clock::time_point FixedTime() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1738343109));
}

// Fixes the clock, the system information and the time zone for one test, and puts back the real
// effects and the working directory afterwards.
class FixedEffects {
 public:
  FixedEffects() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    now = [this] { return time; };
    getSystemInfo = [this] { return system; };
  }
  ~FixedEffects() {
    now = savedNow_;
    getSystemInfo = savedSystemInfo_;
    statFile = savedStatFile_;
    copyFile = savedCopyFile_;
    std::filesystem::current_path(savedDir_);
  }
  FixedEffects(const FixedEffects&) = delete;
  FixedEffects& operator=(const FixedEffects&) = delete;

  std::chrono::system_clock::time_point time = FixedTime();
  SystemInfo system{"host-a", "Debian GNU/Linux 12 (bookworm)", "12"};

 private:
  decltype(now) savedNow_ = now;
  decltype(getSystemInfo) savedSystemInfo_ = getSystemInfo;
  decltype(statFile) savedStatFile_ = statFile;
  decltype(copyFile) savedCopyFile_ = copyFile;
  std::filesystem::path savedDir_ = std::filesystem::current_path();
};

// A legacy file as the plug-in keeps it, with the given registration id.
inline std::string LegacyFile(std::string_view dcRegID, std::string_view memberID = "M1") {
  return format::Sprintf(
      "[CONTROLLER_INFO]\nMemberId=%s\nSiteId=S1\n\n[MACHINE_INFO]\nMachineName=host-a\nRegisterID=ep-1\n"
      "DCRegId=%s\nAgentType=SRVA\n",
      memberID, dcRegID);
}

// A temporary machine: the plug-in's folder (temp/), the restore folder (quadrel/tmp/) and the installed
// agent's folder (lumarc/), with a configuration pointing at them and at the loopback server.
class LegacyTree {
 public:
  explicit LegacyTree(const LegacyServer& server) {
    std::filesystem::create_directories(dir.path() / "quadrel" / "tmp");
    std::filesystem::create_directories(dir.path() / "lumarc");
    config->QuadrelTempLocationLinuxDarwin = dir / "temp";
    config->QuadrelInstallationDirLinux = dir / "quadrel";
    config->TempLocation = "tmp";
    config->LumarcInstallationDirLinux = dir / "lumarc";
    config->PrimaryWebPostURL = server.LegacyURL();
    config->SecondaryWebPostURL = "http://127.0.0.1:1/unused";
    config->Environment = "PROD";
    config->ProdURL = server.AgentURL();
    config->SecondaryWebPostURLPROD = "https://secondary.example";
    std::filesystem::create_directories(config->QuadrelTempLocationLinuxDarwin);
  }

  std::string PluginFile() const { return config->QuadrelTempLocationLinuxDarwin + "/LumarcMobile.ini"; }
  std::string PluginBackup() const { return PluginFile() + ".backup"; }
  std::string InstalledFile() const { return dir / "lumarc/LumarcMobile.ini"; }
  std::string RestoredFile() const { return dir / "quadrel/tmp/LumarcMobile.ini"; }

  testsupport::TempDir dir;
  std::shared_ptr<config::PluginConfig> config = std::make_shared<config::PluginConfig>();
};

// The registration body for the fixed effects.
inline std::string RegisterBody(std::string_view guid, std::string_view memberID = "M1") {
  return format::Sprintf(
      "<wplinuxreg>\n <guid>%s</guid>\n <memberid>%s</memberid>\n <siteid>S1</siteid>\n <sysname>host-a</sysname>\n"
      " <osname>Debian GNU/Linux 12 (bookworm)</osname>\n <osver>12</osver>\n <sysdt>2025-01-31 17:05:09</sysdt>\n"
      " <regtype>SRVA</regtype>\n</wplinuxreg>",
      guid, memberID);
}

// The manager on a temporary machine, talking to the loopback server through the real request component
// and token resource (without any proxy of the environment), with fixed effects and a recording logger.
class ManagerTest : public ::testing::Test {
 protected:
  std::string Read(const std::string& path) const { return testsupport::ReadFile(path); }
  void Write(const std::string& path, const std::string& content) const { testsupport::WriteFile(path, content); }
  bool Exists(const std::string& path) const { return std::filesystem::exists(path); }

  FixedEffects effects;
  LegacyServer server;
  LegacyTree tree{server};
  webclient::testservers::WithoutProxyEnv noProxy;
  RecordingLog records;
  std::shared_ptr<LumarcManager> manager =
      GetManager(records.log, tree.config, nullptr, communication::New(tree.config, records.log),
                 communication::GetToken(tree.config, records.log));
  lumarcManager& impl = dynamic_cast<lumarcManager&>(*manager);
};

}  // namespace lumarcmanager::testing
