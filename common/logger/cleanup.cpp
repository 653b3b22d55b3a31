#include "logger/cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "format/format.h"
#include "logger/clock.h"
#include "logger/file_util.h"
#include "logger/rotated_name.h"

namespace logger {
namespace {

// Compresses one rotated file, unless another process is doing it or has done it.
void compressRotated(const std::string& source) {
  const detail::Descriptor fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return;
  // Another process compressing the same file holds this lock; once it is ours,
  // the file is still there only if nobody finished it meanwhile.
  if (::flock(fd.get(), LOCK_EX) != 0 || !detail::SameFile(fd.get(), source)) return;
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return;
  const std::string temporary = source + std::string(RotatedName::kCompressing);
  const std::string target = source + std::string(RotatedName::kCompressed);
  if (!compressFile(source, temporary) || ::chmod(temporary.c_str(), info.st_mode & 07777) != 0 ||
      ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return;
  }
  // A file rotated since under the same name is not ours to delete.
  if (detail::SameFile(fd.get(), source)) ::unlink(source.c_str());
}

// What one pass has to do to the rotated files of one log file.
struct CleanUpPlan {
  std::vector<std::string> remove;       // beyond the newest maxBackups, or too old
  std::vector<std::string> compress;     // kept, still uncompressed
  std::vector<std::string> temporaries;  // half-compressed files, stale once their source is gone

  bool empty() const { return remove.empty() && compress.empty() && temporaries.empty(); }
};

CleanUpPlan planCleanUp(const RetentionPolicy& policy) {
  const RotatedName naming(policy.fileName);
  std::vector<RotatedName::Entry> rotated;
  CleanUpPlan plan;
  if (DIR* dir = ::opendir(naming.directory().c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (auto found = naming.Read(name)) {
        rotated.push_back(*found);
      } else if (name.ends_with(RotatedName::kCompressing) &&
                 naming.Read(name.substr(0, name.size() - RotatedName::kCompressing.size()))) {
        plan.temporaries.push_back(naming.Path(name));
      }
    }
    ::closedir(dir);
  }
  std::sort(rotated.begin(), rotated.end(), [](const auto& a, const auto& b) { return a.time > b.time; });

  std::set<std::string> kept;  // by uncompressed name, so a file and its .gz count once
  const Clock::time_point cutoff = now() - std::chrono::hours(24) * policy.maxAgeDays;
  for (const auto& entry : rotated) {
    kept.insert(entry.uncompressed);
    if (static_cast<int>(kept.size()) > policy.maxBackups || entry.time < cutoff) {
      plan.remove.push_back(naming.Path(entry.name));
    } else if (!entry.compressed) {
      plan.compress.push_back(naming.Path(entry.name));
    }
  }
  return plan;
}

// The background thread that runs queued passes one at a time.
class Cleaner {
 public:
  // The one instance; never destroyed, so late requests during exit find it.
  static Cleaner& Instance() {
    static Cleaner* const cleaner = new Cleaner;
    return *cleaner;
  }

  void Schedule(const RetentionPolicy& policy) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;  // the next process's first pass picks this up
    if (std::find(queue_.begin(), queue_.end(), policy) == queue_.end()) queue_.push_back(policy);
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { run(); });
      std::atexit([] { Instance().Shutdown(); });
    }
    changed_.notify_all();
  }

  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

 private:
  // Finishes the queued passes and joins the thread.
  void Shutdown() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !queue_.empty() || stopped_; });
      if (queue_.empty()) return;
      const RetentionPolicy policy = queue_.front();
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      CleanUpRotated(policy);
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RetentionPolicy> queue_;
  bool busy_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace

base::Status GzipFile(const std::string& source, const std::string& target) {
  const detail::Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return detail::SystemError("open", source);
  const detail::Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0) return detail::SystemError("open", target);
  gzFile gz = ::gzdopen(::dup(out.get()), "wb");
  if (gz == nullptr) return format::Errorf("gzip %s: cannot start the stream", target);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::gzclose(gz);
      return detail::SystemError("read", source);
    }
    if (n == 0) break;
    if (::gzwrite(gz, buffer, static_cast<unsigned>(n)) != n) {
      ::gzclose(gz);
      return format::Errorf("gzip %s: write failed", target);
    }
  }
  if (::gzclose(gz) != Z_OK) return format::Errorf("gzip %s: write failed", target);
  if (::fsync(out.get()) != 0) return detail::SystemError("sync", target);
  return base::Ok();
}

void CleanUpRotated(const RetentionPolicy& policy) {
  const CleanUpPlan plan = planCleanUp(policy);
  for (const auto& path : plan.remove) ::unlink(path.c_str());
  for (const auto& path : plan.compress) compressRotated(path);
  for (const auto& temporary : plan.temporaries) {
    const std::string source = temporary.substr(0, temporary.size() - RotatedName::kCompressing.size());
    if (!detail::Exists(source)) ::unlink(temporary.c_str());
  }
}

void ScheduleCleanUp(const RetentionPolicy& policy) {
  // Most runs find nothing to remove or compress; they need no thread to start and join.
  if (planCleanUp(policy).empty()) return;
  Cleaner::Instance().Schedule(policy);
}

void WaitForCleanUp() { Cleaner::Instance().Wait(); }

}  // namespace logger
