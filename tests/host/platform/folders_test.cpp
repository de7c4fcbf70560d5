#include "host/platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(PrivateFolder, CreatesMissingFolderWithOwnerOnlyMode) {
  TempDir tmp;
  const fs::path dir = tmp / "a" / "b";
  const FolderResult r = ensurePrivateFolder(dir);
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.path, dir);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_TRUE(ensurePrivateFolder(dir)) << "an existing private folder is accepted";
}

TEST(PrivateFolder, RefusesUnsafeEntries) {
  TempDir tmp;
  const fs::path target = tmp / "target";
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"symlink", [&](const fs::path& p) { fs::create_directory_symlink(target, p); }, "symbolic link"},
      {"file", [](const fs::path& p) { test::writeFile(p, "x"); }, "not a folder"},
      {"open",
       [](const fs::path& p) {
         mkdir(p.c_str(), 0755);
         chmod(p.c_str(), 0755);
       },
       "open to other"},
      {"group",
       [](const fs::path& p) {
         mkdir(p.c_str(), 0770);
         chmod(p.c_str(), 0770);
       },
       "open to other"},
  };
  for (const Case& c : cases) {
    const fs::path p = tmp / c.name;
    c.make(p);
    const FolderResult r = ensurePrivateFolder(p);
    EXPECT_FALSE(r) << c.name;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
  }
}

TEST(PrivateFolder, RefusesFolderOfAnotherOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  TempDir tmp;
  const fs::path p = tmp / "theirs";
  ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
  ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  const FolderResult r = ensurePrivateFolder(p);
  EXPECT_FALSE(r);
  EXPECT_NE(r.error.find("another user"), std::string::npos) << r.error;
}

TEST(RuntimeFolder, UsesPrivateXdgRuntimeDir) {
  TempDir tmp;
  chmod(tmp.path().c_str(), 0700);
  ScopedEnv env("XDG_RUNTIME_DIR", tmp.path().c_str());
  const FolderResult r = runtimeFolder();
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.path, tmp / "zenko");
  EXPECT_EQ(modeOf(r.path), 0700u);
}

TEST(RuntimeFolder, FallsBackToTmpWhenXdgIsUnusable) {
  TempDir open;
  chmod(open.path().c_str(), 0755);
  const std::string fallback = "/tmp/zenko-" + std::to_string(geteuid());
  for (const char* xdg : {static_cast<const char*>(nullptr), "relative/dir", open.path().c_str()}) {
    ScopedEnv env("XDG_RUNTIME_DIR", xdg);
    const FolderResult r = runtimeFolder();
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.path, fallback) << (xdg ? xdg : "(unset)");
  }
}

TEST(RuntimeFolder, RefusesSymlinkedRuntimeFolder) {
  TempDir tmp, elsewhere;
  chmod(tmp.path().c_str(), 0700);
  fs::create_directory_symlink(elsewhere.path(), tmp / "zenko");
  ScopedEnv env("XDG_RUNTIME_DIR", tmp.path().c_str());
  EXPECT_FALSE(runtimeFolder());
}

TEST(AppDataFolder, FollowsXdgDataHomeThenHome) {
  TempDir data, home;
  {
    ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
    const FolderResult r = appDataFolder();
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.path, data / "zenko");
    EXPECT_EQ(modeOf(r.path), 0700u);
  }
  ScopedEnv xdg("XDG_DATA_HOME", "not/absolute");
  ScopedEnv h("HOME", home.path().c_str());
  const FolderResult r = appDataFolder();
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.path, home.path() / ".local" / "share" / "zenko");
}

TEST(ProgramPath, IsThisTestProgram) {
  const fs::path self = programPath();
  EXPECT_TRUE(self.is_absolute());
  EXPECT_EQ(self.filename(), "host_platform_test");
}

}  // namespace
}  // namespace zenko
