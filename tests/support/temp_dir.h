#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh directory for one test: removed when the test passed, kept (and its
// path printed) when it failed, so the files can be inspected.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Returns the path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Reads a whole file; an unreadable file gives an empty text.
std::string ReadFile(const std::string& path);
// Writes a whole file, creating or truncating it.
void WriteFile(const std::string& path, const std::string& content);

}  // namespace testsupport
