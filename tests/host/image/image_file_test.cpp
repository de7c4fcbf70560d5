// Image files read with their bounds: nothing but a regular file is opened
// or read, and neither bytes nor pixels beyond the bounds are touched.
#include "host/image/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/host/image/image_bytes.h"
#include "tests/host/ipc/forked_child.h"
#include "tests/support/peak_memory.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;

std::string encoded(const char* extension, const cv::Mat& image) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes));
  return {bytes.begin(), bytes.end()};
}

TEST(ReadImageFile, AnythingButARegularFileIsRefusedAtOnce) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_directory(dir / "folder");
  for (const char* name : {"fifo", "zero", "folder", "missing"}) {
    // In a child: an open that waits for a writer, or a read that never
    // ends, must not hold up the test.
    test::ForkedChild reader([&](test::ForkedChild& self) {
      const bool refused = !readImageFileBytes(dir / name) && readImageFile(dir / name, cv::IMREAD_COLOR).empty();
      self.tell(refused ? 'R' : 'A');
      return 0;
    });
    EXPECT_EQ(reader.awaitMessage(5000), 'R') << name;
  }
}

TEST(ReadImageFile, BoundsAreKeptBeforeAnythingIsReadOrDecoded) {
  test::TempDir dir;
  const std::string png = encoded(".png", cv::Mat(2, 3, CV_8UC3, cv::Scalar::all(9)));
  // A PNG's header with other sides; its data stays that of 3 x 2.
  const auto pngDeclaring = [&](std::uint64_t width, std::uint64_t height) {
    return png.substr(0, 16) + test::be(width, 4) + test::be(height, 4) + png.substr(24);
  };
  const struct {
    const char* name;
    std::string bytes;
    bool read;
  } cases[] = {
      {"20000x20000.png", pngDeclaring(20000, 20000), true},
      {"20001x20000.png", pngDeclaring(20001, 20000), false},
      {"32000x32000.png", pngDeclaring(32000, 32000), false},
      {"not-an-image.png", std::string(4096, 'x'), false},
  };
  for (const auto& c : cases) {
    test::writeFile(dir / c.name, c.bytes);
    EXPECT_EQ(readImageFileBytes(dir / c.name).has_value(), c.read) << c.name;
  }

  // A file past the byte bound is refused by its size: a sparse one of
  // 64 GiB holds no data to read.
  {
    const fs::path sparse = dir / "sparse.png";
    test::writeFile(sparse, pngDeclaring(3, 2));
    const int fd = open(sparse.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(64) << 30), 0);
    close(fd);
    const test::PeakMemory peak;
    EXPECT_FALSE(readImageFileBytes(sparse));
    EXPECT_TRUE(readImageFile(sparse, cv::IMREAD_COLOR).empty());
    EXPECT_LT(peak.growthBytes(), 16 << 20);
  }

  // A real JPEG whose frame header declares 32000 x 32000 costs nothing.
  {
    std::string jpeg = encoded(".jpg", cv::Mat(16, 16, CV_8UC3, cv::Scalar(1, 2, 3)));
    const std::size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    jpeg.replace(frame + 5, 4, test::be(32000, 2) + test::be(32000, 2));
    test::writeFile(dir / "huge.jpg", jpeg);
    const test::PeakMemory peak;
    EXPECT_TRUE(readImageFile(dir / "huge.jpg", cv::IMREAD_COLOR).empty());
    EXPECT_LT(peak.growthBytes(), 16 << 20);
  }
}

TEST(DecodeImageBytes, DecodesIntoMemoryOfTheRightSizeAndFailsCleanly) {
  cv::Mat picture(41, 67, CV_8UC3);
  cv::randu(picture, 0, 255);
  const std::string png = encoded(".png", picture);

  std::vector<unsigned char> memory(picture.total() * 3);
  cv::Mat into(picture.size(), CV_8UC3, memory.data());
  ASSERT_TRUE(decodeImageBytes(png, cv::IMREAD_COLOR, into));
  EXPECT_EQ(into.data, memory.data());
  EXPECT_EQ(cv::norm(into, picture, cv::NORM_INF), 0);

  // A header that checks out over damaged data: a decoder error, no throw.
  std::string damaged = png;
  damaged.replace(damaged.size() - 40, 20, std::string(20, 'z'));
  cv::Mat image;
  EXPECT_FALSE(decodeImageBytes(damaged, cv::IMREAD_COLOR, image));
  EXPECT_TRUE(image.empty());

  // A format without a decoder here leaves no memory passing for a picture.
  const std::string gif = "GIF89a" + test::le(67, 2) + test::le(41, 2) + std::string(40, '\0');
  cv::Mat unread(picture.size(), CV_8UC3, memory.data());
  EXPECT_FALSE(decodeImageBytes(gif, cv::IMREAD_COLOR, unread));
  EXPECT_TRUE(unread.empty());
}

}  // namespace
}  // namespace zenko
