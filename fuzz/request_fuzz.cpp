// Feeds arbitrary bytes as the agent's request on standard input through the
// whole receive-and-dispatch path, with the five real tasks over a scripted
// legacy agent manager: every input must end in exactly one HTTP response, and
// no credential of the request may reach the response or the log.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/records.h"
#include "fuzz_support.h"
#include "handler/handler.h"
#include "handler/task_test_support.h"
#include "logger/writer.h"
#include "protocol/headers.h"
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

// Returns the request without its secret header lines, for a run that shows
// what the system writes anyway.
std::string WithoutSecretHeaders(std::string_view input) {
  const std::size_t headerEnd = input.find("\r\n\r\n");
  if (headerEnd == std::string_view::npos) return std::string(input);
  std::string kept;
  for (std::size_t at = 0; at < headerEnd;) {
    const std::size_t lineEnd = std::min(input.find("\r\n", at), headerEnd);
    const std::string_view line = input.substr(at, lineEnd - at);
    if (at == 0 || !IsSecretHeader(protocol::CanonicalHeaderKey(line.substr(0, line.find(':'))))) {
      kept.append(line).append("\r\n");
    }
    at = lineEnd + 2;
  }
  return kept.append(input.substr(headerEnd + 2));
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

// Answers the request as the plug-in would and returns the response and the log together.
std::string Dispatch(std::string_view input) {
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
  record.cfg->UninstallLumarc = input.size() % 2 == 0;
  // A record in memory keeps the tasks away from the move-site file.
  record.moveSiteConfig = std::make_shared<config::MoveSiteConfig>();
  auto manager = std::make_shared<handler::testing::FakeManager>();
  // The input's size picks the machine's state, so every branch of the tasks is reachable.
  const std::uint64_t regID = input.size() % 3 == 0 ? 0 : 4711;
  manager->prerequisites = {lumarcmanager::InstallState{regID, input.size() % 5 == 0},
                            lumarcmanager::InstallState{regID + 1, false}};
  manager->regenerateResult = regID;
  record.mgr = manager;

  auto out = std::make_shared<protocol::StringWriter>();
  auto dispatch = handler::NewHandler(record, handler::Tasks(),
                                      {std::make_shared<protocol::StringReader>(std::string(input)), out});
  fuzz::Require(dispatch->StartProcess().ok(), "the response could not be written to memory");
  fuzz::Require(out->data().starts_with("HTTP/1.1 "), "the output is not one HTTP response");
  return out->data() + "\n" + logLines->Text();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  handler::now = [] { return handler::testing::kNow; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::Text(data, size);
  const std::string shown = Dispatch(input);
  auto request = protocol::ParseRequest(input);
  if (!request) return 0;
  std::string publicText = PublicText(*request);
  const auto secrets = Secrets(*request);
  // Texts the system writes anyway (header names, fixed messages) are no leak: a run without
  // the secret headers shows them, and is made only when a secret shows at all.
  const bool shows = std::any_of(secrets.begin(), secrets.end(), [&](const std::string& secret) {
    return secret.size() >= 8 && shown.find(secret) != std::string::npos;
  });
  if (shows) publicText += Dispatch(WithoutSecretHeaders(input));
  for (const std::string& secret : secrets) {
    fuzz::RequireHidden(secret, shown, publicText, "a credential of the request reached the response or the log");
  }
  return 0;
}
