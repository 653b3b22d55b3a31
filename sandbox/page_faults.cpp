/*
 * Turns command-line fault specs into faults for each page. Each Add method parses its spec, using
 * ParsePageNumber and ParsePage for the PAGE part, and on success changes one part of that page's
 * Fault in faults_. Failure, delay and garbage settings for one page therefore combine, and a
 * repeated spec overwrites the earlier value. For hands back the stored Fault, or a default one.
 */
#include "page_faults.h"

#include <charconv>
#include <utility>

#include "format/format.h"

namespace sandbox {
namespace {

base::Result<Page> ParsePage(std::string_view name) {
  static const std::pair<std::string_view, Page> kPages[] = {
      {"tokens", Page::Tokens}, {"register", Page::Register}, {"uninstall", Page::Uninstall}};
  for (const auto& [text, page] : kPages) {
    if (name == text) return page;
  }
  return format::Errorf("unknown page %q (want tokens, register or uninstall)", name);
}

// Splits "PAGE=NUMBER" and checks the number against [min, max].
base::Result<std::pair<Page, long long>> ParsePageNumber(std::string_view spec, long long min, long long max) {
  const auto eq = spec.find('=');
  if (eq == std::string_view::npos) return format::Errorf("%q: want PAGE=NUMBER", spec);
  auto page = ParsePage(spec.substr(0, eq));
  if (!page) return page.error();
  const std::string_view digits = spec.substr(eq + 1);
  long long number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars must consume every character, so "register=50x" fails on the end check and a number
  // too big for long long fails on ec; either error names the allowed range.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || number < min || number > max) {
    return format::Errorf("%q: want a number from %d to %d after \"=\"", spec, min, max);
  }
  return std::pair{*page, number};
}

}  // namespace

base::Status FaultPlan::AddFailure(std::string_view spec) {
  // The range 100 to 599 keeps the cast to int below from overflowing.
  auto parsed = ParsePageNumber(spec, 100, 599);
  if (!parsed) return parsed.error();
  faults_[parsed->first].status = static_cast<int>(parsed->second);
  return base::Ok();
}

base::Status FaultPlan::AddDelay(std::string_view spec) {
  // Up to one hour; a delay of 0 is stored, but Answer waits only when the delay is above zero.
  auto parsed = ParsePageNumber(spec, 0, 3'600'000);
  if (!parsed) return parsed.error();
  faults_[parsed->first].delay = std::chrono::milliseconds(parsed->second);
  return base::Ok();
}

base::Status FaultPlan::AddGarbage(std::string_view spec) {
  auto page = ParsePage(spec);
  if (!page) return page.error();
  faults_[*page].garbage = true;
  return base::Ok();
}

Fault FaultPlan::For(Page page) const {
  const auto it = faults_.find(page);
  // A page with no spec gets no status, zero delay and no garbage, so it answers normally.
  return it == faults_.end() ? Fault{} : it->second;
}

}  // namespace sandbox
