// Formats arbitrary format texts with arbitrary arguments of every kind the
// formatter takes: any mix must give a text, never a crash or a hang.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "format/format.h"

namespace {

// A record with nested fields, as %v and %+v print them.
struct Inner {
  std::string Name;
  std::int64_t Count = 0;
  void Describe(format::Fields& f) const {
    f.Add("Name", Name);
    f.Add("Count", Count);
  }
};

struct Outer {
  std::string Text;
  bool Flag = false;
  std::uint64_t Big = 0;
  std::optional<Inner> Nested;
  std::vector<std::string> Items;
  void Describe(format::Fields& f) const {
    f.Add("Text", Text);
    f.Add("Flag", Flag);
    f.Add("Big", Big);
    f.Add("Nested", Nested);
    f.Add("Items", Items);
  }
};

constexpr int kMaxArgs = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string pattern = input.ConsumeRandomLengthString(512);

  // Every argument's storage lives until the call, as format::Arg only refers to it.
  std::vector<std::string> texts;
  std::vector<base::Error> errors;
  std::vector<Outer> records;
  std::vector<std::vector<std::int64_t>> lists;
  texts.reserve(kMaxArgs);
  errors.reserve(kMaxArgs);
  records.reserve(kMaxArgs);
  lists.reserve(kMaxArgs);
  std::vector<format::Arg> args;
  while (input.remaining_bytes() > 0 && args.size() < kMaxArgs) {
    switch (input.ConsumeIntegralInRange(0, 9)) {
      case 0: args.emplace_back(texts.emplace_back(input.ConsumeRandomLengthString(64))); break;
      case 1: args.emplace_back(input.ConsumeIntegral<std::int64_t>()); break;
      case 2: args.emplace_back(input.ConsumeIntegral<std::uint64_t>()); break;
      case 3: args.emplace_back(input.ConsumeIntegral<std::int8_t>()); break;
      case 4: args.emplace_back(input.ConsumeBool()); break;
      case 5: args.emplace_back(errors.emplace_back(input.ConsumeRandomLengthString(64))); break;
      case 6: args.emplace_back(format::Nil{}); break;
      case 7: {
        Outer& r = records.emplace_back();
        r.Text = input.ConsumeRandomLengthString(32);
        r.Flag = input.ConsumeBool();
        r.Big = input.ConsumeIntegral<std::uint64_t>();
        if (input.ConsumeBool()) {
          r.Nested = Inner{input.ConsumeRandomLengthString(16), input.ConsumeIntegral<std::int64_t>()};
        }
        for (int i = input.ConsumeIntegralInRange(0, 3); i > 0; --i) {
          r.Items.push_back(input.ConsumeRandomLengthString(16));
        }
        if (input.ConsumeBool()) {
          args.emplace_back(&r);
        } else {
          args.emplace_back(r);
        }
        break;
      }
      case 8: args.emplace_back(static_cast<const Outer*>(nullptr)); break;
      default: {
        auto& list = lists.emplace_back();
        for (int i = input.ConsumeIntegralInRange(0, 4); i > 0; --i) {
          list.push_back(input.ConsumeIntegral<std::int64_t>());
        }
        args.emplace_back(list);
        break;
      }
    }
  }
  std::string out;
  format::Append(out, pattern, args);
  (void)format::Quote(pattern);
  return 0;
}
