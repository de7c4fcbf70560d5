#include "host/util/file_util.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

TEST(ReadFile, WholeFileAndTail) {
  TempDir tmp;
  const fs::path file = tmp / "data.bin";
  const std::string content("abc\0def", 7);  // a NUL inside must not cut it short
  writeFile(file, content);

  std::uint64_t size = 0;
  EXPECT_EQ(readWholeFile(file, &size), content);
  EXPECT_EQ(size, 7u);

  const struct {
    std::uint64_t n;
    std::optional<std::string> tail;
  } cases[] = {{0, ""}, {3, "def"}, {7, content}, {8, std::nullopt}};
  for (const auto& c : cases) {
    size = 0;
    EXPECT_EQ(readFileTail(file, c.n, &size), c.tail) << c.n;
    EXPECT_EQ(size, 7u) << "the size is reported whenever the file opened";
  }

  writeFile(tmp / "empty", "");
  EXPECT_EQ(readWholeFile(tmp / "empty"), "");
  // Pseudo files report a size of 0 but have content.
  EXPECT_NE(readWholeFile("/proc/self/status").value_or("").find("VmRSS"), std::string::npos);
}

TEST(ReadFile, MissingOrUnreadableGivesNothing) {
  TempDir tmp;
  std::uint64_t size = 99;
  EXPECT_EQ(readWholeFile(tmp / "missing", &size), std::nullopt);
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(readFileTail(tmp / "missing", 1), std::nullopt);
  EXPECT_EQ(readWholeFile(tmp.path()), std::nullopt) << "a folder is not a file";

  if (geteuid() != 0) {  // root reads whatever the mode says
    writeFile(tmp / "locked", "secret");
    chmod((tmp / "locked").c_str(), 0);
    EXPECT_EQ(readWholeFile(tmp / "locked"), std::nullopt);
  }
}

TEST(WriteFile, ReplacesContentAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const fs::path file = tmp / "out.txt";
  const std::string big(1 << 20, 'x');
  EXPECT_EQ(writeWholeFile(file, "first", 5), 0);
  EXPECT_EQ(writeWholeFile(file, big.data(), big.size()), 0);
  EXPECT_EQ(readWholeFile(file), big);
  EXPECT_EQ(writeWholeFile(file, nullptr, 0), 0);
  EXPECT_EQ(readWholeFile(file), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(WriteFile, FailureKeepsTheOldContent) {
  TempDir tmp;
  EXPECT_EQ(writeWholeFile(tmp / "no" / "such" / "folder", "x", 1), -1);
  // The target is a folder: the rename fails and the temporary file goes away.
  fs::create_directory(tmp / "dir");
  EXPECT_EQ(writeWholeFile(tmp / "dir", "x", 1), -1);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(WriteFile, ShortWriteIsDetectedAndKeepsTheOldFile) {
  TempDir tmp;
  const fs::path file = tmp / "kept";
  writeFile(file, "old");
  // A file-size limit makes write() stop part-way, as a full disk would.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(4096, 'n');
  const int result = writeWholeFile(file, big.data(), big.size());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(result, -1);
  EXPECT_EQ(readWholeFile(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(CopyFile, CreatesTheDestinationFolder) {
  TempDir tmp;
  writeFile(tmp / "src", "payload");
  EXPECT_TRUE(copyFileTo(tmp / "src", tmp / "a" / "b" / "dst"));
  EXPECT_EQ(readWholeFile(tmp / "a" / "b" / "dst"), "payload");
  EXPECT_FALSE(copyFileTo(tmp / "missing", tmp / "dst2"));
  EXPECT_FALSE(fs::exists(tmp / "dst2"));
  EXPECT_FALSE(copyFileTo("", tmp / "dst3"));
}

TEST(MakeDirs, CreatesEveryLevelAndFailsOnAFile) {
  TempDir tmp;
  EXPECT_TRUE(makeDirs(tmp / "x" / "y" / "z"));
  EXPECT_TRUE(fs::is_directory(tmp / "x" / "y" / "z"));
  EXPECT_TRUE(makeDirs((tmp / "x").string() + "/")) << "existing folder, trailing slash";
  writeFile(tmp / "file", "");
  EXPECT_FALSE(makeDirs(tmp / "file" / "sub"));
  // A long path: no fixed-size buffer anywhere.
  fs::path deep = tmp.path();
  for (int i = 0; i < 40; ++i) deep /= std::string(60, 'd');
  EXPECT_GT(deep.string().size(), 2400u);
  std::error_code ec;
  if (fs::create_directories(deep.parent_path(), ec); !ec) {
    EXPECT_TRUE(makeDirs(deep));
    writeFile(tmp / "src", "deep");
    EXPECT_TRUE(copyFileTo(tmp / "src", deep / "copy"));
    EXPECT_EQ(readWholeFile(deep / "copy"), "deep");
  }
}

TEST(ListFiles, MatchesPatternAndSkipsFolders) {
  TempDir tmp;
  for (const char* name : {"a.jpg", "b.jpg", "c.png"}) writeFile(tmp / name, "");
  fs::create_directory(tmp / "d.jpg");

  for (const std::string& folder : {tmp.path().string(), tmp.path().string() + "/"}) {
    std::vector<std::string> files;
    EXPECT_TRUE(listFiles(folder, "*.jpg", files));
    std::sort(files.begin(), files.end());
    const std::string prefix = tmp.path().string() + "/";
    EXPECT_EQ(files, (std::vector<std::string>{prefix + "a.jpg", prefix + "b.jpg"})) << folder;
  }
  std::vector<std::string> none;
  EXPECT_FALSE(listFiles(tmp.path().string(), "*.gif", none));
  EXPECT_FALSE(listFiles("", "*", none));
  EXPECT_FALSE(listFiles((tmp / "missing").string(), "*", none));
  EXPECT_TRUE(none.empty());
}

TEST(PathHelpers, Table) {
  EXPECT_TRUE(isJsonPath("a.json"));
  EXPECT_TRUE(isJsonPath(".json"));
  EXPECT_FALSE(isJsonPath("json"));
  EXPECT_FALSE(isJsonPath("a.JSON"));
  EXPECT_FALSE(isJsonPath("a.json.bak"));

  TempDir tmp;
  EXPECT_TRUE(fileExists(tmp.path().string()));
  EXPECT_FALSE(fileExists((tmp / "missing").string()));
  EXPECT_FALSE(fileExists(""));

  EXPECT_EQ(fullPath(""), "");
  EXPECT_EQ(fullPath("/a/b/../c"), "/a/c");
  EXPECT_EQ(fullPath("rel"), (fs::current_path() / "rel").string());

  const std::string folder = moduleFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(fs::exists(folder + "host_util_test"));
  EXPECT_EQ(moduleFolderOrDot(), folder);
}

}  // namespace
}  // namespace zenko
