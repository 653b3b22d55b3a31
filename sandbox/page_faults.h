#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace sandbox {

// The peer pages the sandbox stands in for; faults are set per page.
enum class Page { Tokens, Register, Uninstall };

// What a page does instead of its normal answer; all parts combine.
struct Fault {
  std::optional<int> status;             // answer with this status
  std::chrono::milliseconds delay{0};    // wait this long before answering
  bool garbage = false;                  // answer a body no client can parse
};

// The faults of every page, as given on the command line.
class FaultPlan {
 public:
  // Adds "PAGE=STATUS" (a forced status, 100 to 599).
  base::Status AddFailure(std::string_view spec);
  // Adds "PAGE=MS" (a delay in milliseconds before the page answers).
  base::Status AddDelay(std::string_view spec);
  // Adds "PAGE" (a garbage reply).
  base::Status AddGarbage(std::string_view spec);

  // Returns the fault set for `page`; a default Fault when none was given.
  Fault For(Page page) const;

 private:
  std::map<Page, Fault> faults_;
};

}  // namespace sandbox
