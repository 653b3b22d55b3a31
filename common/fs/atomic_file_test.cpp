/*
 * Tests WriteFileAtomic and MakeDirs on a real temporary folder, checking content, permission
 * bits, ownership, symbolic links and the wording of errors. Names lists a folder so each test can
 * prove that no temporary file was left beside the target. ModeOf reads the permission bits for
 * comparison with the expected modes. ScopedUmask fixes the process umask for the tests whose
 * expected modes depend on it, and puts the previous mask back when it goes out of scope.
 */
#include "fs/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fsutil {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// Sorted so the result can be compared with ElementsAre whatever order the directory yields; a
// leftover temporary file shows up as an extra name.
std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type bits,
  // so a regular file created with 0644 compares equal to 0644.
  return st.st_mode & 07777;
}

// Sets the process umask for one test.
class ScopedUmask {
 public:
  // umask returns the previous mask, which the destructor restores so later tests see the
  // process's usual mask.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(WriteFileAtomic, NewFileGetsTheGivenModeLessTheUmask) {
  struct Case {
    const char* name;
    mode_t mode;
    mode_t mask;
    mode_t want;
  };
  // Each expected mode is the requested mode with the umask bits cleared, e.g. 0777 with umask 027
  // gives 0750.
  const Case cases[] = {
      {"default", 0666, 022, 0644},
      {"private", 0600, 022, 0600},
      {"script", 0777, 027, 0750},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScopedUmask mask(c.mask);
    const std::string path = dir / "file.json";
    ASSERT_TRUE(WriteFileAtomic(path, "{}\n", c.mode));
    EXPECT_EQ(ReadFile(path), "{}\n");
    EXPECT_EQ(ModeOf(path), c.want);
    // Only the target remains, so the temporary file was renamed over it rather than left behind.
    EXPECT_THAT(Names(dir.path()), testing::ElementsAre("file.json"));
  }
}

TEST(WriteFileAtomic, ReplacesContentAndKeepsModeAndOwnerWithoutLeftovers) {
  TempDir dir;
  const std::string path = dir / "LumarcMobile.ini";
  testsupport::WriteFile(path, "a much longer old content that must vanish entirely\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // Changing a file's owner needs privilege, so the owner check runs only as root; the numeric ids
  // need not belong to existing accounts.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 1234, 4321), 0);
  }

  // Writing twice makes the second call replace a file the first one produced; the old content is
  // longer than both, so any remaining tail would show.
  ASSERT_TRUE(WriteFileAtomic(path, "new", 0666));
  ASSERT_TRUE(WriteFileAtomic(path, "newer", 0666));

  EXPECT_EQ(ReadFile(path), "newer");
  // The 0640 set by chmod survives both writes, so the 0666 argument applies only to files that do
  // not exist yet.
  EXPECT_EQ(ModeOf(path), 0640u);
  if (root) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
  EXPECT_THAT(Names(dir.path()), testing::ElementsAre("LumarcMobile.ini"));
}

TEST(WriteFileAtomic, WritesThroughSymbolicLinks) {
  struct Case {
    const char* name;
    bool absolute;
    bool targetExists;
  };
  const Case cases[] = {
      {"absolute link", true, true},
      {"relative link", false, true},
      {"dangling link creates its target", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    const std::string target = dir / "real/site.json";
    if (c.targetExists) {
      testsupport::WriteFile(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    }
    // A relative link is resolved from the link's folder, so its text must stay relative after the
    // write, not be turned into a full path.
    const std::string linkText = c.absolute ? target : "real/site.json";
    const std::string link = dir / "link.json";
    ASSERT_EQ(::symlink(linkText.c_str(), link.c_str()), 0);

    ASSERT_TRUE(WriteFileAtomic(link, "new", 0600));

    struct stat st {};
    // lstat examines the link itself, showing that the rename did not replace the link with a
    // regular file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), linkText);
    EXPECT_EQ(ReadFile(target), "new");
    // A dangling link gets its target created with the new-file mode; 0600 survives any umask that
    // leaves the owner bits alone.
    EXPECT_EQ(ModeOf(target), c.targetExists ? 0604u : 0600u);
    // The target's folder must hold only the target afterwards.
    EXPECT_THAT(Names(dir.path() / "real"), testing::ElementsAre("site.json"));
  }
}

TEST(WriteFileAtomic, FailureLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string blocker = dir / "plain";
  testsupport::WriteFile(blocker, "not a folder");
  std::filesystem::create_directory(dir.path() / "folder");

  // A path below a plain file fails on open with ENOTDIR, before anything is written.
  auto status = WriteFileAtomic(blocker + "/x.json", "new", 0666);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "open " + blocker + "/x.json: not a directory");

  // Naming a folder as the target fails with EISDIR, and the folder must stay empty.
  status = WriteFileAtomic(dir / "folder", "new", 0666);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "open " + (dir / "folder") + ": is a directory");

  EXPECT_EQ(ReadFile(blocker), "not a folder");
  // Only the two entries made above remain, so neither failure left a temporary file behind.
  EXPECT_THAT(Names(dir.path()), testing::ElementsAre("folder", "plain"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "folder"));
}

// A file-size limit makes the write itself fail part-way, which even root cannot bypass.
TEST(WriteFileAtomic, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "site.json";
  testsupport::WriteFile(path, "old content");

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that going past the limit makes write fail with EFBIG instead of ending
  // the test process.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Four bytes is less than the new content, so the write stops part-way; the old file was written
  // before the limit was set.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Only this call runs under the limit; limit and handler are restored before any ASSERT, since a
  // failing ASSERT returns at once and would leave them set.
  auto status = WriteFileAtomic(path, "a new content longer than the limit", 0666);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "write " + path + ": file too large");
  EXPECT_EQ(ReadFile(path), "old content");
  EXPECT_THAT(Names(dir.path()), testing::ElementsAre("site.json"));
}

TEST(MakeDirs, CreatesMissingParentsAndAcceptsExistingFolders) {
  TempDir dir;
  ScopedUmask mask(022);
  const std::string nested = dir / "opt/Quadrel/plugin/provkit";
  ASSERT_TRUE(MakeDirs(nested, 0755));
  // A trailing slash and an already existing tree both succeed.
  ASSERT_TRUE(MakeDirs(nested + "/", 0755));
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_EQ(ModeOf(nested), 0755u);
  // Missing parents get the same mode as the leaf, here 0755 with umask 022.
  EXPECT_EQ(ModeOf(dir / "opt"), 0755u);

  testsupport::WriteFile(dir / "file", "");
  auto status = MakeDirs(dir / "file/sub", 0755);
  ASSERT_FALSE(status);
  // The error names the component that is a file, not the full requested path.
  EXPECT_EQ(status.error().Message(), "mkdir " + (dir / "file") + ": not a directory");
}

}  // namespace
}  // namespace fsutil
