// Feeds arbitrary bytes as the agent's request on standard input through the
// whole receive-and-dispatch path, with the five real tasks over a scripted
// legacy agent manager: every input must end in exactly one HTTP response, and
// no credential of the request may reach the response or the log.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "config/records.h"
#include "fuzz_support.h"
#include "handler/handler.h"
#include "handler/task_test_support.h"
#include "json/decode.h"
#include "logger/writer.h"
#include "protocol/request_reader.h"
#include "protocol/stream.h"
#include "utils/credentials.h"

namespace {

constexpr std::string_view kTokenKey = "0123456789abcdef0123456789abcdef";

// Request headers whose values are credentials.
bool IsSecretHeader(std::string_view name) {
  return name == handler::kTokenHeader || name == handler::kProxyHeader || name == "Proxy-Authorization";
}

// Returns the credentials the request carries: secret header values, the proxy's
// user name and password, and the clear registration token.
std::vector<std::string> Secrets(const protocol::Request& request) {
  std::vector<std::string> secrets;
  for (const auto& [name, values] : request.Headers) {
    if (IsSecretHeader(name)) secrets.insert(secrets.end(), values.begin(), values.end());
  }
  if (auto proxy = utils::ReadProxySettingsFromRequest(request.Headers.GetKeyValue(handler::kProxyHeader))) {
    secrets.push_back(proxy->UserName);
    secrets.push_back(proxy->Password);
  }
  if (auto token = utils::DecryptRegistrationToken(request.Headers.GetKeyValue(handler::kTokenHeader), kTokenKey)) {
    secrets.push_back(*token);
  }
  return secrets;
}

// Returns what the request carries in the open: path, body, and the other headers.
std::string PublicText(const protocol::Request& request) {
  std::string text = request.Path + "\n" + request.Body + "\n";
  for (const auto& [name, values] : request.Headers) {
    text += name + "\n";
    if (IsSecretHeader(name)) continue;
    for (const std::string& value : values) text += value + "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  handler::now = [] { return handler::testing::kNow; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::Text(data, size);
  static const auto log = fuzz::QuietLogger("");  // the process logger, which some code reaches directly
  auto logLines = std::make_shared<logger::BufferWriter>();
  log->SetWriter(logLines);
  config::Records() = {};

  handler::handler record;
  record.log = log;
  record.cfg = std::make_shared<config::PluginConfig>();
  record.cfg->PluginPath = {"/provkit/installLumarc", "/provkit/uninstallLumarc", "/provkit/regenerateregid",
                            "/provkit/forceregenerateregid", "/provkit/moveAgent"};
  record.cfg->RegistrationTokenKey = kTokenKey;
  record.cfg->UninstallLumarc = size % 2 == 0;
  // A record in memory keeps the tasks away from the move-site file.
  record.moveSiteConfig = std::make_shared<config::MoveSiteConfig>();
  auto manager = std::make_shared<handler::testing::FakeManager>();
  // The input's size picks the machine's state, so every branch of the tasks is reachable.
  const std::uint64_t regID = size % 3 == 0 ? 0 : 4711;
  manager->prerequisites = {lumarcmanager::InstallState{regID, size % 5 == 0},
                            lumarcmanager::InstallState{regID + 1, false}};
  manager->regenerateResult = regID;
  record.mgr = manager;

  auto out = std::make_shared<protocol::StringWriter>();
  auto dispatch = handler::NewHandler(record, handler::Tasks(),
                                      {std::make_shared<protocol::StringReader>(std::string(input)), out});
  fuzz::Require(dispatch->StartProcess().ok(), "the response could not be written to memory");
  fuzz::Require(out->data().starts_with("HTTP/1.1 "), "the output is not one HTTP response");

  auto request = protocol::ParseRequest(input);
  if (!request) return 0;
  const std::string shown = out->data() + "\n" + logLines->Text();
  const std::string publicText = PublicText(*request);
  for (const std::string& secret : Secrets(*request)) {
    fuzz::RequireHidden(secret, shown, publicText, "a credential of the request reached the response or the log");
  }
  return 0;
}
