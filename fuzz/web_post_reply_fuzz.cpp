// Plays the legacy registration page with arbitrary replies (status and body)
// through the manager's whole web-post registration: an id is accepted and
// stored only when the reply's third field is a positive decimal, and then
// exactly that id is stored; files and peers are stand-ins.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "communication/communication.h"
#include "config/plugin_config.h"
#include "fuzz_support.h"
#include "lumarcmanager/effects.h"
#include "lumarcmanager/lumarc_manager.h"
#include "lumarcmanager/reg_id.h"
#include "utils/ini_accessors.h"

namespace {

// Answers the first request (the primary page) from the fuzz input; the secondary, when asked, too.
class ScriptedPages final : public communication::Communication {
 public:
  std::vector<std::optional<communication::HttpResponse>> replies;  // none: the page cannot be reached

  base::Result<communication::HttpResponse> CreateAndExecuteRequest(std::string_view, std::string_view,
                                                                    std::string_view, std::string_view,
                                                                    const communication::Headers&,
                                                                    const utils::ProxySetting*) override {
    fuzz::Require(next_ < replies.size(), "more web posts than the primary and the secondary page");
    const auto& reply = replies[next_++];
    if (!reply) return base::Error("dial tcp: connection refused");
    return *reply;
  }

 private:
  std::size_t next_ = 0;
};

std::vector<std::string> storedIDs;  // DCRegId values the manager wrote, in order

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumarcmanager::statFile = [](const std::string&) -> base::Result<struct stat> { return (struct stat){}; };
  lumarcmanager::getSystemInfo = [] { return lumarcmanager::SystemInfo{"host-1", "Debian GNU/Linux 12", "12"}; };
  lumarcmanager::now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1735787045)); };
  utils::GetPartnerDetailsFromINI = [](std::string_view) -> base::Result<std::vector<std::string>> {
    return std::vector<std::string>{"member&1", "site 2", "WKSA"};
  };
  utils::UpdateDCRegID = [](std::string_view, std::string_view regID) -> base::Status {
    storedIDs.emplace_back(regID);
    return base::Ok();
  };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  auto pages = std::make_shared<ScriptedPages>();
  const bool primaryDown = input.ConsumeBool();
  const int status = input.ConsumeBool() ? 200 : input.ConsumeIntegralInRange(100, 999);
  const std::string body = input.ConsumeRemainingBytesAsString();
  if (primaryDown) pages->replies.emplace_back(std::nullopt);
  pages->replies.emplace_back(communication::HttpResponse{status, {}, body});

  static const auto log = fuzz::QuietLogger("");  // the process logger, which some code reaches directly
  auto cfg = std::make_shared<config::PluginConfig>();
  cfg->PrimaryWebPostURL = "http://primary.invalid";
  cfg->SecondaryWebPostURL = "http://secondary.invalid";
  cfg->QuadrelTempLocationLinuxDarwin = "/nonexistent/quadrel-temp";
  auto manager = lumarcmanager::GetManager(log, cfg, nullptr, pages, nullptr);

  storedIDs.clear();
  auto regID = manager->GenerateRegIDWithWebPost("tx-fuzz", "endpoint-1", nullptr);
  const bool wellFormed = status == 200 && std::count(body.begin(), body.end(), '|') == 2 &&
                          lumarcmanager::ParseRegID(body.substr(body.rfind('|') + 1)).has_value();
  fuzz::Require(regID.ok() == wellFormed, "a reply was judged against its form");
  if (!regID) {
    fuzz::Require(storedIDs.empty(), "a refused reply changed the legacy files");
    return 0;
  }
  fuzz::Require(*regID == body.substr(body.rfind('|') + 1), "the id is not the reply's third field");
  fuzz::Require(!storedIDs.empty() && std::all_of(storedIDs.begin(), storedIDs.end(),
                                                  [&](const std::string& id) { return id == *regID; }),
                "the stored id differs from the accepted one");
  return 0;
}
