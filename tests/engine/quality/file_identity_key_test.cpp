#include "engine/quality/file_identity_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

struct Key {
  unsigned fields[6] = {};
  std::string path;
};

Key parse(const std::string& key) {
  Key parsed;
  int consumed = 0;
  EXPECT_EQ(std::sscanf(key.c_str(), "[%x_%x_%x_%x_%x_%x]%n", &parsed.fields[0], &parsed.fields[1], &parsed.fields[2],
                        &parsed.fields[3], &parsed.fields[4], &parsed.fields[5], &consumed),
            6)
      << key;
  parsed.path = key.substr(static_cast<std::size_t>(consumed));
  return parsed;
}

std::uint64_t joined(const Key& key, int first) {
  return key.fields[first] | static_cast<std::uint64_t>(key.fields[first + 1]) << 32;
}

// 100-nanosecond intervals from 1601 to 2001-01-01 00:00:00.5 UTC.
constexpr std::uint64_t kYear2001AndAHalfSecond = (978307200ull + 11644473600ull) * 10000000ull + 5000000ull;

void setModified(const std::filesystem::path& path, std::time_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileIdentityKey, GivesSizeAndTimesInWindowsUnitsBeforeThePath) {
  test::TempDir dir;
  const std::filesystem::path file = dir / "sparse image.bin";
  {
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (std::int64_t{1} << 32) + 5), 0);
    ::close(fd);
  }
  setModified(file, 978307200, 500000000);

  const std::string text = fileIdentityKey(file.c_str());
  EXPECT_EQ(text.rfind("[5_1_", 0), 0u) << text;
  const Key key = parse(text);
  EXPECT_EQ(key.path, file.string());
  EXPECT_EQ(joined(key, 4), kYear2001AndAHalfSecond);
  // Creation: the file's birth (or status change), which was now.
  const std::uint64_t now = (static_cast<std::uint64_t>(std::time(nullptr)) + 11644473600ull) * 10000000ull;
  const std::uint64_t hour = 3600ull * 10000000ull;
  EXPECT_GT(joined(key, 2), now - hour);
  EXPECT_LT(joined(key, 2), now + hour);
}

TEST(FileIdentityKey, ChangesWhenTheFileIsRewrittenAndIsThePathWhenUnreadable) {
  test::TempDir dir;
  const std::filesystem::path file = dir / "picture.png";
  test::writeFile(file, "first");
  setModified(file, 978307200, 0);
  const std::string before = fileIdentityKey(file.c_str());
  EXPECT_EQ(before, fileIdentityKey(file.c_str()));

  test::writeFile(file, "other");  // same size, new modification time
  EXPECT_NE(fileIdentityKey(file.c_str()), before);

  const std::filesystem::path missing = dir / "missing.png";
  EXPECT_EQ(fileIdentityKey(missing.c_str()), missing.string());
  chmod(file.c_str(), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(fileIdentityKey(file.c_str()), file.string()) << "not readable";
  }
}

}  // namespace
}  // namespace zenko
