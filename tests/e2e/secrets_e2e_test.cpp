// No credential of a task reaches the log, standard output, standard error or an error text, in clear or
// in a common encoding, on any task's success or failure path, even at the most verbose log level.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "e2e/loopback_peer.h"
#include "e2e/task_fixture.h"

namespace e2e {
namespace {

// Escaped in a URL path: the token resource's URL carries it percent-encoded.
constexpr const char* kToken = "Tk Secr3t%77";
constexpr const char* kProxyUser = "prx-User9";
constexpr const char* kProxyPassword = "Pa55-w0rd!";

// Returns the value of the request header `name` in a request text.
std::string headerValue(const std::string& request, const std::string& name) {
  return TextBetween(request, "\r\n" + name + ": ", "\r\n");
}

std::string hexEncoded(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) out += {kDigits[c >> 4], kDigits[c & 0xF]};
  return out;
}

// Returns the legacy agent's digit encoding: each character's code point in decimal, then "H".
std::string digitEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += std::to_string(c) + "H";
  return out;
}

class SecretsTest : public TaskFixture {
 protected:
  void SetUp() override {
    knownToken_ = kToken;
    TaskFixture::SetUp();
    configChanges_["logLevel"] = "TRACE";
  }

  // Runs one task with the token and a proxy with a login on the given port, keeping everything the run showed.
  std::string runTask(sandbox::Task which, int proxyPort, const std::string& site = "") {
    auto options = task(which);
    options.token = kToken;
    options.proxy = {"127.0.0.1", proxyPort, kProxyUser, kProxyPassword, "http"};
    if (!site.empty()) options.site = site;
    Command command = taskCommand(options);
    if (tamperToken_) {
      const auto at = command.Stdin.find("Velvane-Platform-Registration-Token: ") + 40;
      command.Stdin[at] = command.Stdin[at] == 'A' ? 'B' : 'A';
    }
    encryptedTokens_.push_back(headerValue(command.Stdin, "Velvane-Platform-Registration-Token"));
    proxyHeaders_.push_back(headerValue(command.Stdin, "Velvane-Platform-Proxy-Setting"));
    const Finished finished = RunCommand(command);
    EXPECT_EQ(finished.ExitStatus, 0) << finished.Stderr;
    shown_ += finished.Stdout + finished.Stderr;
    return NormaliseTimes(finished.Stdout);
  }

  bool tamperToken_ = false;
  std::vector<std::string> encryptedTokens_;
  std::vector<std::string> proxyHeaders_;
  std::string shown_;
};

TEST_F(SecretsTest, NoTaskShowsACredential) {
  // The task's proxy refuses every request, so each one also goes out with the proxy login first.
  LoopbackPeer proxy([](int fd, const std::atomic<bool>&) {
    ReadRequestHead(fd);
    SendAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  const auto succeeds = [](const std::string& answer) {
    return answer.find("\"actionStatus\": \"success\"") != std::string::npos;
  };
  const auto fails = [](const std::string& answer) {
    return answer.find("\"actionStatus\": \"failure\"") != std::string::npos;
  };

  EXPECT_TRUE(succeeds(runTask(sandbox::Task::Install, proxy.port()))) << shown_;  // generated and registered
  const std::string generated = testsupport::ReadFile(plugin("LumarcMobile.ini"));
  EXPECT_EQ(IniValue(generated, "ProxyPassword"), digitEncoded(kProxyPassword));
  EXPECT_TRUE(succeeds(runTask(sandbox::Task::Install, proxy.port()))) << shown_;  // already installed
  EXPECT_TRUE(succeeds(runTask(sandbox::Task::Regenerate, proxy.port()))) << shown_;
  EXPECT_TRUE(succeeds(runTask(sandbox::Task::ForceRegenerate, proxy.port()))) << shown_;
  EXPECT_TRUE(succeeds(runTask(sandbox::Task::Move, proxy.port(), "4711"))) << shown_;
  EXPECT_TRUE(succeeds(runTask(sandbox::Task::Uninstall, proxy.port()))) << shown_;

  // Failures: a token the key cannot open, a token resource that refuses it, an agent service and
  // legacy pages that nobody serves.
  for (const char* name : {"LumarcMobile.ini", "LumarcMobile.ini.backup"}) std::filesystem::remove(plugin(name));
  tamperToken_ = true;
  EXPECT_TRUE(fails(runTask(sandbox::Task::Install, proxy.port()))) << shown_;
  tamperToken_ = false;
  startSandbox({"--fail", "tokens=403"});
  EXPECT_TRUE(fails(runTask(sandbox::Task::Install, proxy.port()))) << shown_;
  baseURL_ = "http://127.0.0.1:1";
  EXPECT_TRUE(fails(runTask(sandbox::Task::Install, proxy.port()))) << shown_;
  writePluginCopies(kRegisteredIni);
  EXPECT_TRUE(fails(runTask(sandbox::Task::Regenerate, proxy.port()))) << shown_;
  EXPECT_TRUE(fails(runTask(sandbox::Task::Move, proxy.port(), "4711"))) << shown_;
  EXPECT_TRUE(fails(runTask(sandbox::Task::Uninstall, proxy.port()))) << shown_;
  writePluginCopies(kRegisteredIni);
  EXPECT_TRUE(fails(runTask(sandbox::Task::Regenerate, 1))) << shown_;  // no proxy there either

  const std::string log = testsupport::ReadFile(logFile());
  // TRACE lets every record through; the plug-in writes none below DEBUG.
  ASSERT_NE(log.find(" DEBUG  "), std::string::npos) << "the audit needs the most verbose log";
  // The paths that could show them were taken: the token resource's URL in errors and the log, the proxy.
  EXPECT_NE(shown_.find("Get \\\"http://127.0.0.1:1/tokens/*****\\\": "), std::string::npos) << shown_;
  EXPECT_NE(log.find("Request with proxy failed with error: "), std::string::npos);
  EXPECT_NE(log.find(": proxyconnect tcp: dial tcp 127.0.0.1:1: connect: connection refused"), std::string::npos);
  struct Secret {
    std::string name, value;
  };
  std::vector<Secret> secrets = {
      {"token", kToken},
      {"percent-encoded token", "Tk%20Secr3t%2577"},
      {"hex token", hexEncoded(kToken)},
      {"base64 token", codec::EncodeBase64(kToken)},
      {"RegistrationTokenKey", kKey},
      {"hex RegistrationTokenKey", hexEncoded(kKey)},
      {"proxy user", kProxyUser},
      {"proxy password", kProxyPassword},
      {"digit-encoded proxy password", digitEncoded(kProxyPassword)},
      {"Proxy-Authorization value",
       codec::EncodeBase64(std::string(kProxyUser) + ":" + std::string(kProxyPassword))},
  };
  for (const auto& value : encryptedTokens_) secrets.push_back({"encrypted token", value});
  for (const auto& value : proxyHeaders_) secrets.push_back({"proxy header", value});
  for (const Secret& secret : secrets) {
    SCOPED_TRACE(secret.name + ": " + secret.value);
    ASSERT_FALSE(secret.value.empty());
    EXPECT_EQ(log.find(secret.value), std::string::npos) << log;
    EXPECT_EQ(shown_.find(secret.value), std::string::npos) << shown_;
  }
}

}  // namespace
}  // namespace e2e
