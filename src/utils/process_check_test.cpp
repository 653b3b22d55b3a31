#include "utils/process_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace utils {
namespace {

// Builds a process table like the kernel's: one folder per process id with a stat file.
class FakeProcTree {
 public:
  FakeProcTree() {
    AddStat("1", "1 (systemd) S 0 1 1 0 -1 4194560");
    AddStat("42", "42 (wksasetup.bin) R 1 42 42 0 -1");
    AddStat("77", "77 (my) (odd) S 1 77 77 0 -1");
    AddStat("88", "88 (SRVASetupInstal) S 1 88 88 0 -1");  // cut by the kernel to 15 characters
    AddStat("self", "5 (irsetup) S 1 5 5 0 -1");            // not a process id
    AddStat("123", "123 no name here");
    std::filesystem::create_directory(dir_.path() / "99");  // ended before its stat was read
    testsupport::WriteFile(dir_ / "100", "100 (irsetup) S");  // a file, not a process folder
  }
  std::string root() const { return dir_.path().string(); }

 private:
  void AddStat(const std::string& pid, const std::string& line) {
    std::filesystem::create_directory(dir_.path() / pid);
    testsupport::WriteFile(dir_ / (pid + "/stat"), line + "\n");
  }
  testsupport::TempDir dir_;
};

TEST(IsProcessRunningByName, MatchesPartOfTheKernelsNameWithoutRegardToCase) {
  FakeProcTree proc;
  struct Case {
    const char* name;
    std::vector<std::string> names;
    bool want;
  };
  const Case cases[] = {
      {"installer by another case", {"WKSASetup", "SRVASetup", "irsetup"}, true},
      {"one of several names", {"nothing", "SYSTEMD"}, true},
      {"only folders with numeric names count", {"irsetup"}, false},
      {"name ends at the first closing parenthesis", {"odd"}, false},
      {"part cut off by the kernel", {"Installer"}, false},
      {"cut name still contains the start", {"srvasetup"}, true},
      {"no names", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsProcessRunningByName(c.names, proc.root()), c.want);
  }
}

TEST(IsProcessRunningByName, UnreadableTableMeansNoMatchAndTheRealOneFindsThisTest) {
  testsupport::TempDir dir;
  EXPECT_FALSE(IsProcessRunningByName({"systemd"}, dir / "missing"));
  // The kernel cuts this test's program name to its first 15 characters.
  EXPECT_TRUE(IsProcessRunningByName({"UTILS_TEST"}));
}

}  // namespace
}  // namespace utils
