#include "host/platform/lock_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

LockOutcome lockAgain(const fs::path& path, LockMode mode) {
  LockFile other;
  EXPECT_TRUE(other.open(path, true)) << other.error();
  return other.tryLock(mode);
}

TEST(LockFile, ModesConflictBetweenOpenFilesOfOneProcess) {
  TempDir tmp;
  const fs::path path = tmp / "a.lock";
  LockFile held;
  ASSERT_TRUE(held.open(path, false));
  EXPECT_TRUE(fs::is_regular_file(path)) << "created on open";
  ASSERT_EQ(held.tryLock(LockMode::Shared), LockOutcome::Locked);
  EXPECT_EQ(lockAgain(path, LockMode::Shared), LockOutcome::Locked);
  EXPECT_EQ(lockAgain(path, LockMode::Exclusive), LockOutcome::Busy);
  ASSERT_TRUE(held.close());
  EXPECT_EQ(lockAgain(path, LockMode::Exclusive), LockOutcome::Locked) << "closing released it";
}

TEST(LockFile, CloseReleasesTheLockEvenWhenAForkedChildSharesTheFile) {
  TempDir tmp;
  const fs::path path = tmp / "b.lock";
  LockFile held;
  ASSERT_TRUE(held.open(path, true));
  ASSERT_EQ(held.tryLock(LockMode::Exclusive), LockOutcome::Locked);
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t child = fork();
  if (child == 0) {  // keeps its copy of the descriptor open until killed
    close(toParent[0]);
    (void)!write(toParent[1], "x", 1);
    pause();
    _exit(0);
  }
  close(toParent[1]);
  char c;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  close(toParent[0]);
  held.close();
  EXPECT_EQ(lockAgain(path, LockMode::Exclusive), LockOutcome::Locked);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(LockFile, SymlinksAreNotFollowed) {
  TempDir tmp;
  const fs::path link = tmp / "link.lock";
  fs::create_symlink(tmp / "target", link);
  LockFile file;
  EXPECT_FALSE(file.open(link, true));
  EXPECT_EQ(file.error(), ELOOP);
  EXPECT_FALSE(fs::exists(tmp / "target"));
  EXPECT_EQ(file.tryLock(LockMode::Shared), LockOutcome::Failed);
}

}  // namespace
}  // namespace zenko
