/*
 * Tests the size-limited rotating log writer against a clock held fixed by the fixture, so every
 * rotated name is predictable and rotations within one clock reading take successive milliseconds.
 * Each test writes records, calls WaitForCleanUp so background compression and pruning can finish,
 * then checks the directory listing, the gunzipped content of rotated copies and file modes. The
 * process tests spawn writer_process_helper, which returns from main right after writing. Their
 * checks therefore also show that the exit path finishes queued clean-up. Shared helpers read
 * every record back and check that no file passes the size limit.
 */
#include "logger/rotating_file.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "logger/cleanup.h"
#include "logger/test_support.h"
#include "support/temp_dir.h"

namespace logger {
namespace {

namespace fs = std::filesystem;

// Names of rotated files at the example time plus `millis`, as rotations at a fixed clock take them.
std::string rotated(int millis, bool compressed = true) {
  char stamp[16];
  // The fixture sets the clock to .123 seconds, so millis 2 gives the stamp "125".
  std::snprintf(stamp, sizeof stamp, "%03d", 123 + millis);
  return std::string("app-2024-03-05T07-08-09.") + stamp + ".log" + (compressed ? ".gz" : "");
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), dir).string());
  }
  return names;
}

// Returns the content of a gzip file; "<corrupt>" unless it is whole.
std::string gunzip(const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) return "<corrupt>";
  std::string out;
  char buffer[4096];
  int n;
  while ((n = gzread(gz, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  // Success needs gzread to stop at 0 rather than -1, and gzclose to return Z_OK; otherwise the
  // marker replaces any partial text.
  return gzclose(gz) == Z_OK && n == 0 ? out : "<corrupt>";
}

// Reads every record of the live file and its rotated copies, checking that
// no file passes `max_bytes`.
std::multiset<std::string> allRecords(const fs::path& dir, std::size_t max_bytes) {
  std::multiset<std::string> records;
  for (const auto& name : listing(dir)) {
    // Only the live file is read as plain text; any other name is treated as a gzip copy. A
    // leftover uncompressed or temporary file therefore reads as "<corrupt>", adds no records and
    // makes the count checks fail.
    const std::string text = name == "app.log" ? testsupport::ReadFile(dir / name) : gunzip(dir / name);
    EXPECT_LE(text.size(), max_bytes) << name;
    // Splits on newlines; text after the last newline is not counted as a record.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      records.insert(text.substr(at, end - at));
    }
  }
  return records;
}

// Starts writer_process_helper, which writes `records` records of `size` bytes
// tagged `tag` and exits right after.
pid_t startWriterProcess(const std::string& file, long max_bytes, long records, long size, const std::string& tag) {
  std::vector<std::string> args = {WRITER_PROCESS_HELPER, file, std::to_string(max_bytes), std::to_string(records),
                                   std::to_string(size), tag};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // A failed spawn gives -1, which exitStatus also turns into -1, so the caller's check for status
  // 0 fails.
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

int exitStatus(pid_t pid) {
  int status = 0;
  // A child killed by a signal has no exit code and also gives -1.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

mode_t modeOf(const std::string& path) {
  struct stat info{};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// ExampleTime ends in .012345678 s; adding 110654322 ns lands exactly on .123000000, the base that
// rotated() counts from.
class RotatingFile : public ::testing::Test {
 protected:
  // 07:08:09.123 UTC, so rotated names are predictable.
  RotatingFile() : effects_(testing::ExampleTime() + std::chrono::nanoseconds(110654322)) {}

  RotatingFileWriter::Options options(std::int64_t max_bytes, int backups = 5, int age_days = 30) {
    return {dir_ / "app.log", max_bytes, backups, age_days};
  }

  testsupport::TempDir dir_;
  testing::FixedEffects effects_;  // after dir_: waits for clean-up before the directory goes
};

TEST_F(RotatingFile, OpensLazilyWithModesAndRefusesOversizedRecords) {
  // With umask 022 the created directories come out 0755, while the log file is 0600 under the
  // same umask.
  const mode_t saved = ::umask(022);
  RotatingFileWriter writer({dir_ / "sub/dir/app.log", 10, 5, 30});
  // Construction alone creates nothing; directories appear only on the first accepted write.
  EXPECT_FALSE(fs::exists(dir_ / "sub"));
  const auto refused = writer.Write("0123456789A");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "write length 11 exceeds maximum file size 10");
  EXPECT_FALSE(fs::exists(dir_ / "sub"));
  // A record of exactly the maximum size is accepted into a fresh file.
  ASSERT_TRUE(writer.Write("0123456789"));
  ::umask(saved);
  EXPECT_EQ(modeOf(dir_ / "sub"), 0755u);
  EXPECT_EQ(modeOf(dir_ / "sub/dir"), 0755u);
  EXPECT_EQ(modeOf(dir_ / "sub/dir/app.log"), 0600u);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "sub/dir/app.log"), "0123456789");
}

TEST_F(RotatingFile, RotatesCompressesAndKeepsTheMode) {
  RotatingFileWriter writer(options(20));
  ASSERT_TRUE(writer.Write("record1\n"));
  ASSERT_TRUE(writer.Write("record2\n"));
  ::chmod((dir_ / "app.log").c_str(), 0640);
  ASSERT_TRUE(writer.Write("record3\n"));  // 24 bytes would pass 20
  ASSERT_TRUE(writer.Write("record4\n"));
  // Compression runs in the background, so the listing is checked only after it finishes.
  WaitForCleanUp();
  EXPECT_EQ(listing(dir_.path()), (std::set<std::string>{"app.log", rotated(0)}));
  EXPECT_EQ(gunzip(dir_ / rotated(0)), "record1\nrecord2\n");
  EXPECT_EQ(testsupport::ReadFile(dir_ / "app.log"), "record3\nrecord4\n");
  EXPECT_EQ(modeOf(dir_ / "app.log"), 0640u);
  EXPECT_EQ(modeOf(dir_ / rotated(0)), 0640u);
}

TEST_F(RotatingFile, FirstOpenRotatesWhenTheRecordWouldReachTheMaximum) {
  testsupport::WriteFile(dir_ / "app.log", "0123456789AB");
  RotatingFileWriter writer(options(20));
  ASSERT_TRUE(writer.Write("record1\n"));  // 12 + 8 reaches 20
  ASSERT_TRUE(writer.Write("record2\n"));
  ASSERT_TRUE(writer.Write("1234"));  // reaching, not passing, is fine once open
  WaitForCleanUp();
  EXPECT_EQ(gunzip(dir_ / rotated(0)), "0123456789AB");
  EXPECT_EQ(testsupport::ReadFile(dir_ / "app.log"), "record1\nrecord2\n1234");
}

TEST_F(RotatingFile, RemovesBeyondMaxBackupsAndMaxAge) {
  const std::string old_stamp = "app-2024-01-01T00-00-00.000.log";  // older than 30 days
  const std::string recent = "app-2024-03-01T00-00-00.000.log.gz";
  // The January copy is past the age limit and is deleted rather than compressed. The March copy
  // is within age but loses on count, and other.log, lacking the app- prefix, is left alone.
  testsupport::WriteFile(dir_ / old_stamp, "old\n");
  testsupport::WriteFile(dir_ / recent, "");
  testsupport::WriteFile(dir_ / "other.log", "not ours\n");
  RotatingFileWriter writer(options(8, 2));
  // With a limit of 8, each 8-byte record fills the file, so each of the last three writes rotates
  // once.
  for (const char* record : {"first-1\n", "second2\n", "third-3\n", "fourth4\n"}) ASSERT_TRUE(writer.Write(record));
  WaitForCleanUp();
  // Three rotations at one clock reading take successive milliseconds; the two newest stay.
  EXPECT_EQ(listing(dir_.path()), (std::set<std::string>{"app.log", "other.log", rotated(1), rotated(2)}));
  EXPECT_EQ(gunzip(dir_ / rotated(1)), "second2\n");
  EXPECT_EQ(gunzip(dir_ / rotated(2)), "third-3\n");
}

TEST_F(RotatingFile, RotatesWhileAnEarlierCompressionIsHalfWritten) {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  // The hook's first call leaves a partial target and blocks until released, holding the first
  // compression mid-way. The counter is atomic because the hook runs on another thread while the
  // test thread goes on writing.
  compressFile = [&](const std::string& source, const std::string& target) {
    if (calls++ == 0) {
      testsupport::WriteFile(target, "partial");
      entered.set_value();
      released.wait();
    }
    return GzipFile(source, target);
  };
  RotatingFileWriter writer(options(8));
  ASSERT_TRUE(writer.Write("first-1\n"));
  ASSERT_TRUE(writer.Write("second2\n"));
  entered.get_future().wait();
  // While blocked, the first copy is still uncompressed beside its partial ".gz.tmp" output.
  EXPECT_EQ(listing(dir_.path()), (std::set<std::string>{"app.log", rotated(0, false), rotated(0, false) + ".gz.tmp"}));
  ASSERT_TRUE(writer.Write("third-3\n"));
  ASSERT_TRUE(writer.Write("fourth4\n"));
  release.set_value();
  WaitForCleanUp();
  // After release every copy is compressed whole and the partial temporary file is gone; with five
  // backups nothing is pruned.
  EXPECT_EQ(listing(dir_.path()), (std::set<std::string>{"app.log", rotated(0), rotated(1), rotated(2)}));
  EXPECT_EQ(gunzip(dir_ / rotated(0)), "first-1\n");
  EXPECT_EQ(gunzip(dir_ / rotated(1)), "second2\n");
  EXPECT_EQ(gunzip(dir_ / rotated(2)), "third-3\n");
  EXPECT_EQ(testsupport::ReadFile(dir_ / "app.log"), "fourth4\n");
}

TEST_F(RotatingFile, FinishesWhatAKilledProcessLeft) {
  // Simulates an interrupted run: an uncompressed copy with a half-written temporary gzip, a copy
  // that exists both compressed and plain, and a temporary gzip whose source is gone.
  const std::string uncompressed = "app-2024-03-01T00-00-00.000.log";
  const std::string renamed = "app-2024-03-02T00-00-00.000.log";  // killed between rename and delete
  const std::string orphan = "app-2024-03-03T00-00-00.000.log.gz.tmp";
  testsupport::WriteFile(dir_ / uncompressed, "left behind\n");
  testsupport::WriteFile(dir_ / (uncompressed + ".gz.tmp"), "half a gzip");
  testsupport::WriteFile(dir_ / renamed, "compressed twice\n");
  ASSERT_TRUE(GzipFile(dir_ / renamed, dir_ / (renamed + ".gz")));
  testsupport::WriteFile(dir_ / orphan, "source gone");
  RotatingFileWriter writer(options(100));
  ASSERT_TRUE(writer.Write("new\n"));
  WaitForCleanUp();
  // The first copy is recompressed from its source, the second keeps its gzip and loses its plain
  // copy, and the orphan temporary file is deleted.
  EXPECT_EQ(listing(dir_.path()), (std::set<std::string>{"app.log", uncompressed + ".gz", renamed + ".gz"}));
  EXPECT_EQ(gunzip(dir_ / (uncompressed + ".gz")), "left behind\n");
  EXPECT_EQ(gunzip(dir_ / (renamed + ".gz")), "compressed twice\n");
}

TEST_F(RotatingFile, WritersSharingTheFileLoseAndSplitNothing) {
  // Each record is 32 bytes, so at most 31 fit in a 1000-byte file. A backup count of 1000 keeps
  // every copy, so all records can be counted.
  constexpr int kWriters = 4, kRecords = 300;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      RotatingFileWriter writer(options(1000, 1000));  // each its own descriptor, like separate processes
      for (int i = 0; i < kRecords; ++i) {
        char record[40];
        std::snprintf(record, sizeof record, "writer %d record %04d ..........\n", w, i);
        ASSERT_TRUE(writer.Write(record));
      }
    });
  }
  for (auto& t : threads) t.join();
  WaitForCleanUp();
  const auto records = allRecords(dir_.path(), 1000);
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kWriters * kRecords));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kRecords; ++i) {
      char record[40];
      std::snprintf(record, sizeof record, "writer %d record %04d ..........", w, i);
      ASSERT_EQ(records.count(record), 1u) << record;
    }
  }
}

TEST_F(RotatingFile, ProcessesSharingTheFileLoseAndSplitNothing) {
  constexpr long kRecords = 400, kSize = 50, kMax = 2000;
  std::vector<pid_t> writers;
  for (const char* tag : {"a", "b", "c"}) writers.push_back(startWriterProcess(dir_ / "app.log", kMax, kRecords, kSize, tag));
  // No WaitForCleanUp here: the helpers return straight after writing, so everything they queued
  // must be done before they have exited.
  for (pid_t pid : writers) EXPECT_EQ(exitStatus(pid), 0);
  const auto records = allRecords(dir_.path(), kMax);
  EXPECT_EQ(records.size(), 3u * kRecords);
  for (const auto& record : records) {
    // A record is 49 bytes once its newline is stripped; any other length means records were
    // interleaved or cut.
    EXPECT_EQ(record.size(), static_cast<std::size_t>(kSize - 1)) << record;
    EXPECT_EQ(records.count(record), 1u) << record;
  }
  for (const auto& name : listing(dir_.path())) EXPECT_TRUE(name == "app.log" || name.ends_with(".log.gz")) << name;
}

TEST_F(RotatingFile, ExitFinishesTheCleanUpItQueued) {
  constexpr long kSize = 3 << 20;  // big enough for compression to be under way at exit
  // Two 3 MiB records against a 4 MiB limit: the second would make 6 MiB, so exactly one rotation
  // is queued just before exit.
  ASSERT_EQ(exitStatus(startWriterProcess(dir_ / "app.log", 4 << 20, 2, kSize, "big")), 0);
  const auto names = listing(dir_.path());
  ASSERT_EQ(names.size(), 2u);
  // '-' sorts before '.', so the "app-" copy precedes "app.log" in the set.
  const std::string rotated_copy = *names.begin();
  EXPECT_TRUE(rotated_copy.starts_with("app-") && rotated_copy.ends_with(".log.gz")) << rotated_copy;
  const std::string first = gunzip(dir_ / rotated_copy);
  // All 3145728 bytes coming back shows the compression was completed rather than cut off at exit.
  EXPECT_EQ(first.size(), static_cast<std::size_t>(kSize));
  EXPECT_TRUE(first.starts_with("big 000000 ")) << first.substr(0, 20);
  EXPECT_TRUE(testsupport::ReadFile(dir_ / "app.log").starts_with("big 000001 "));
}

}  // namespace
}  // namespace logger
