#include "host/util/md5_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "host/util/md5.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

constexpr const char* kOtherHex = "0123456789abcdef0123456789abcdef";

bool hasStamp(const fs::path& path) { return getxattr(path.c_str(), kMd5StampAttribute, nullptr, 0) >= 0; }

timespec modificationTime(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mtim;
}

void setModificationTime(const fs::path& path, timespec when) {
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file whose modification time lies well in the past, so that any later
// write moves it whatever the clock's granularity.
struct StampFixture : ::testing::Test {
  TempDir tmp;
  fs::path file = tmp / "model.bin";
  std::string hex;
  void SetUp() override {
    writeFile(file, "weights, version one");
    setModificationTime(file, {1600000000, 123456789});
    hex = fileMd5Hex(file);
  }
};

TEST_F(StampFixture, StampedFileMatchesOnlyItsDigestAndSize) {
  EXPECT_FALSE(checkFileMd5Stamp(file, hex, -1)) << "no stamp yet";
  ASSERT_TRUE(stampFileMd5(file, hex));
  EXPECT_TRUE(checkFileMd5Stamp(file, hex, -1));
  EXPECT_TRUE(checkFileMd5Stamp(file, hex, static_cast<std::int64_t>(fs::file_size(file))));
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_TRUE(checkFileMd5Stamp(file, upper, -1)) << "the same digest in capitals";
  EXPECT_FALSE(checkFileMd5Stamp(file, hex, 3)) << "wrong expected size";
  EXPECT_FALSE(checkFileMd5Stamp(file, kOtherHex, -1)) << "another digest";
  for (const std::string& bad : {std::string(), hex.substr(0, 31), hex + "0", hex.substr(0, 31) + "g"}) {
    EXPECT_FALSE(checkFileMd5Stamp(file, bad, -1)) << '"' << bad << '"';
  }
  EXPECT_FALSE(checkFileMd5Stamp(tmp / "missing", hex, -1));
  EXPECT_EQ(cachedFileMd5(file, hex, -1), hex);
}

TEST_F(StampFixture, TextsThatAreNoDigestNeverWriteAStamp) {
  for (const std::string& bad : {std::string(), hex.substr(0, 8), hex + "00", std::string(32, 'z')}) {
    EXPECT_FALSE(stampFileMd5(file, bad)) << '"' << bad << '"';
    EXPECT_FALSE(hasStamp(file)) << '"' << bad << '"';
  }
  EXPECT_FALSE(stampFileMd5(tmp / "missing", hex));
  EXPECT_EQ(cachedFileMd5(tmp / "missing", hex, -1), "") << "no digest for a missing file";
  EXPECT_FALSE(fs::exists(tmp / "missing"));
}

TEST_F(StampFixture, WritingTheFileInvalidatesTheStamp) {
  ASSERT_TRUE(stampFileMd5(file, hex));
  writeFile(file, "weights, version two, longer");
  EXPECT_FALSE(checkFileMd5Stamp(file, hex, -1));
  const std::string newHex = fileMd5Hex(file);
  EXPECT_EQ(cachedFileMd5(file, hex, -1), newHex) << "the digest is computed again";
  EXPECT_TRUE(checkFileMd5Stamp(file, newHex, -1)) << "and stamped for the next time";
}

TEST_F(StampFixture, SameSizeWriteIsSeenUnlessTheTimeIsPutBack) {
  ASSERT_TRUE(stampFileMd5(file, hex));
  const timespec stamped = modificationTime(file);
  writeFile(file, "weights, version TWO");  // same length
  const std::string newHex = fileMd5Hex(file);
  ASSERT_NE(newHex, hex);
  EXPECT_FALSE(checkFileMd5Stamp(file, hex, -1)) << "the write moved the modification time";

  // Content changed behind the stamp's back with size and time restored:
  // the stamp still answers, without the file being read.
  setModificationTime(file, stamped);
  EXPECT_TRUE(hasStamp(file)) << "an in-place write keeps the attribute";
  EXPECT_EQ(cachedFileMd5(file, hex, -1), hex);
}

TEST_F(StampFixture, CachedDigestStampsThenAnswersFromTheStamp) {
  EXPECT_EQ(cachedFileMd5(file, kOtherHex, -1), hex) << "the wrong expectation is not echoed";
  EXPECT_TRUE(checkFileMd5Stamp(file, hex, -1));
  EXPECT_EQ(cachedFileMd5(file, hex, static_cast<std::int64_t>(fs::file_size(file))), hex);
  EXPECT_EQ(cachedFileMd5(file, "", -1), hex) << "an empty expectation always computes";
}

TEST_F(StampFixture, RefreshMovesTheTimeAndStampsTheNewOne) {
  ASSERT_TRUE(stampFileMd5Refreshed(file, hex));
  EXPECT_GT(modificationTime(file).tv_sec, 1600000000);
  EXPECT_TRUE(checkFileMd5Stamp(file, hex, -1));

  // An empty text refreshes the time only, which retires the old stamp.
  setModificationTime(file, {1600000000, 0});
  ASSERT_TRUE(stampFileMd5(file, hex));
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(writeMd5Stamp(fd, "", true));
  EXPECT_FALSE(matchMd5Stamp(fd, hex));
  EXPECT_FALSE(writeMd5Stamp(fd, "", false)) << "nothing asked, nothing written";
  close(fd);
}

// procfs keeps no extended attributes: the stamp cannot be written, and the
// digest is computed and returned every time.
TEST(Md5StampWithoutXattrs, DigestIsStillComputedAndReturned) {
  const fs::path file = "/proc/version";
  const std::string hex = fileMd5Hex(file);
  ASSERT_TRUE(isMd5Hex(hex));
  EXPECT_FALSE(stampFileMd5(file, hex));
  EXPECT_EQ(cachedFileMd5(file, hex, -1), hex);
  EXPECT_EQ(cachedFileMd5(file, kOtherHex, -1), hex);
  EXPECT_FALSE(checkFileMd5Stamp(file, hex, -1));
}

}  // namespace
}  // namespace zenko
