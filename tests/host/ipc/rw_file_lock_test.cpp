#include "host/ipc/rw_file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/ipc/share_memory.h"
#include "host/platform/lock_file.h"
#include "host/util/clock.h"
#include "tests/host/ipc/forked_child.h"
#include "tests/host/ipc/private_runtime.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::ForkedChild;

constexpr bool kReader = true;
constexpr bool kWriter = false;

class RwFileLockTest : public ::testing::Test {
 protected:
  // True once some other open file holds .wlc exclusively (a writer has it).
  static bool writerGateClosed(const RwFileLock& lock, int timeoutMs) {
    const double deadline = nowMs() + timeoutMs;
    do {
      LockFile probe;
      if (probe.open(lock.writerPath(), false) && probe.tryLock(LockMode::Shared) == LockOutcome::Busy) {
        return true;
      }
      probe.close();
      usleep(5000);
    } while (nowMs() < deadline);
    return false;
  }

  test::PrivateRuntime runtime_;
  const std::string base_ = test::uniqueShareId("lock");
};

TEST_F(RwFileLockTest, LockFileNamesReplaceSeparatorsInTheBaseNameOnly) {
  struct Case {
    const char* shareId;
    const char* stem;
  };
  const Case cases[] = {
      {"plain", "ShareMemoryLockedFile-plain.mdb"},
      {"a/b", "ShareMemoryLockedFile-a_b.mdb"},
      {"C:\\img\\1", "ShareMemoryLockedFile-C__img_1.mdb"},
      {"x:/y\\z", "ShareMemoryLockedFile-x__y_z.mdb"},
  };
  const fs::path folder = runtime_.folder() / "rwfilelock";
  for (const Case& c : cases) {
    const ShareMemoryDll::ShareMemoryRead block(c.shareId);
    EXPECT_EQ(block.mappingName(), std::string("ShareMemoryMap-") + c.shareId) << "mapping keeps the id";
    const RwFileLock lock(kReader, block.lockBaseName());
    EXPECT_EQ(lock.readerWriterPath(), folder / (std::string(c.stem) + ".rlc")) << c.shareId;
    EXPECT_EQ(lock.writerPath(), folder / (std::string(c.stem) + ".wlc")) << c.shareId;
  }
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RwFileLockTest, NameTooLongForAFileCannotBeLocked) {
  RwFileLock fits(kReader, std::string(251, 'n'));  // 251 + ".rlc" = 255
  EXPECT_TRUE(fits.isFormed());
  EXPECT_TRUE(fits.lock());
  RwFileLock tooLong(kReader, std::string(252, 'n'));
  EXPECT_FALSE(tooLong.isFormed());
  EXPECT_FALSE(tooLong.lock());
}

TEST_F(RwFileLockTest, WritersExcludeEveryoneWithinOneProcessToo) {
  RwFileLock writer(kWriter, base_);
  ASSERT_TRUE(writer.lock());
  EXPECT_TRUE(writer.lock()) << "locking a held lock again is a no-op";
  RwFileLock otherWriter(kWriter, base_, 50);
  RwFileLock reader(kReader, base_, 50);
  EXPECT_FALSE(otherWriter.lock());
  EXPECT_FALSE(reader.lock());
  writer.unlock();
  EXPECT_TRUE(reader.lock());
  EXPECT_FALSE(otherWriter.lock()) << "a reader keeps writers out";
  reader.unlock();
  EXPECT_TRUE(otherWriter.lock());
}

TEST_F(RwFileLockTest, ReaderGivesUpAfterItsWaitLimit) {
  RwFileLock writer(kWriter, base_);
  ASSERT_TRUE(writer.lock());
  RwFileLock reader(kReader, base_, 120);
  const double start = nowMs();
  EXPECT_FALSE(reader.lock());
  EXPECT_GE(nowMs() - start, 100.0) << "it waited for its limit";
  EXPECT_FALSE(reader.isLocked());
}

TEST_F(RwFileLockTest, WriterHolding100msDelaysReaderAboutThatLong) {
  // Timed from before the fork: the hold cannot have begun earlier, so the
  // lower bound holds however the processes are scheduled.
  const double start = nowMs();
  ForkedChild child([&](ForkedChild& self) {
    RwFileLock writer(kWriter, base_);
    if (!writer.lock()) return 1;
    self.tell('L');
    usleep(100 * 1000);
    writer.unlock();
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.awaitMessage(2000), 'L');
  RwFileLock reader(kReader, base_);
  ASSERT_TRUE(reader.lock());
  const double waited = nowMs() - start;
  EXPECT_GE(waited, 100.0);
  EXPECT_LE(waited, 1500.0);
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(RwFileLockTest, ReadersInOtherProcessesDoNotBlockEachOther) {
  ForkedChild child([&](ForkedChild& self) {
    RwFileLock reader(kReader, base_);
    if (!reader.lock()) return 1;
    self.tell('L');
    self.awaitGo();
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.awaitMessage(2000), 'L');
  RwFileLock reader(kReader, base_, 0);  // a single attempt: no waiting at all
  EXPECT_TRUE(reader.lock());
  RwFileLock writer(kWriter, base_, 50);
  EXPECT_FALSE(writer.lock()) << "readers keep a writer out";
  child.go();
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(RwFileLockTest, WaitingWriterHoldsNewReadersBack) {
  ForkedChild oldReader([&](ForkedChild& self) {
    RwFileLock reader(kReader, base_);
    if (!reader.lock()) return 1;
    self.tell('L');
    self.awaitGo();
    return 0;
  });
  ASSERT_EQ(oldReader.awaitMessage(2000), 'L');
  ForkedChild writer([&](ForkedChild& self) {
    RwFileLock lock(kWriter, base_);
    if (!lock.lock()) return 1;
    self.tell('W');
    self.awaitGo();
    return 0;
  });
  RwFileLock probe(kReader, base_);
  ASSERT_TRUE(writerGateClosed(probe, 2000)) << "the writer took .wlc and waits for the reader";

  RwFileLock newReader(kReader, base_, 150);
  EXPECT_FALSE(newReader.lock()) << "a new reader waits behind the waiting writer";
  EXPECT_EQ(writer.awaitMessage(0), 0) << "the old reader still keeps the writer out";

  oldReader.go();
  EXPECT_EQ(oldReader.wait(), 0);
  EXPECT_EQ(writer.awaitMessage(2000), 'W') << "the writer gets the lock once the old reader left";
  writer.go();
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_TRUE(newReader.lock());
}

TEST_F(RwFileLockTest, KilledHolderFreesTheLockAtOnce) {
  for (const bool holderIsReader : {false, true}) {
    ForkedChild holder([&](ForkedChild& self) {
      RwFileLock lock(holderIsReader, base_);
      if (!lock.lock()) return 1;
      self.tell('L');
      pause();
      return 0;
    });
    ASSERT_EQ(holder.awaitMessage(2000), 'L');
    RwFileLock writer(kWriter, base_, 30);
    EXPECT_FALSE(writer.lock()) << "held by the child";
    holder.kill();
    RwFileLock afterDeath(kWriter, base_, 0);  // a single attempt
    EXPECT_TRUE(afterDeath.lock()) << (holderIsReader ? "reader" : "writer") << " holder";
  }
}

TEST_F(RwFileLockTest, LockFileErrorFailsTheLockInsteadOfCountingAsTaken) {
  struct Case {
    const char* name;
    bool reader;
    bool breakWriterFile;  // else the reader/writer file
    const char* message;
  };
  const Case cases[] = {
      {"reader, .wlc a symlink", kReader, true, "Cannot create a writer lock file "},
      {"reader, .rlc a symlink", kReader, false, "Cannot create a reader/writer lock file "},
      {"writer, .wlc a symlink", kWriter, true, "Cannot create a writer lock file "},
      {"writer, .rlc a symlink", kWriter, false, "Cannot create a reader/writer lock file "},
  };
  for (const Case& c : cases) {
    const std::string base = test::uniqueShareId("broken");
    RwFileLock lock(c.reader, base, 2000);
    const fs::path broken = c.breakWriterFile ? lock.writerPath() : lock.readerWriterPath();
    fs::create_symlink(runtime_.folder() / "elsewhere", broken);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(lock.lock()) << c.name;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.message + broken.string() + ": " + std::to_string(ELOOP)) << c.name;
    EXPECT_FALSE(fs::exists(runtime_.folder() / "elsewhere")) << c.name << ": the link was not followed";

    RwFileLock other(kWriter, base, 0);
    fs::remove(broken);
    EXPECT_TRUE(other.lock()) << c.name << ": nothing stays held after the failure";
  }
}

}  // namespace
}  // namespace zenko
