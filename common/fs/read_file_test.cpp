/*
 * Checks ReadFile's content, its size limit and the wording and kind of its errors.
 */
#include "fs/read_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fs/path_error.h"
#include "support/temp_dir.h"

namespace fsutil {
namespace {

TEST(ReadFile, ReadsEveryByteOrTellsWhyNot) {
  testsupport::TempDir dir;
  const std::string path = dir / "data";
  // 20004 bytes span several 8192-byte reads, and the NUL shows that reading does not stop at a
  // zero byte.
  const std::string content = std::string(20000, 'x') + std::string("\0end", 4);
  testsupport::WriteFile(path, content);
  auto read = ReadFile(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, content);

  read = ReadFile(path, content.size());
  ASSERT_TRUE(read);
  // Exactly the file's size passes, while one byte less is refused.
  read = ReadFile(path, content.size() - 1);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Message(), "read " + path + ": file too large");

  read = ReadFile(dir / "missing");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Message(), "open " + (dir / "missing") + ": no such file or directory");
  EXPECT_TRUE(IsNotExist(read.error()));

  read = ReadFile(dir.path().string());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Message(), "read " + dir.path().string() + ": is a directory");
  EXPECT_FALSE(IsNotExist(read.error()));
  // IsNotExist goes by the error's kind and number, not by its text.
  EXPECT_FALSE(IsNotExist(base::Error("open /x: no such file or directory")));
}

}  // namespace
}  // namespace fsutil
