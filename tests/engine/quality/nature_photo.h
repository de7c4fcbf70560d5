#pragma once
// The photos of Debian's mate-backgrounds that the NIQE tests use; the
// install script installs the package.
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace zenko::test {

// The photo in colour; fails the test when it cannot be read.
inline cv::Mat naturePhoto(const std::string& name) {
  const std::string path = "/usr/share/backgrounds/mate/nature/" + name;
  cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
  EXPECT_FALSE(photo.empty()) << path << " cannot be read: run scripts/install-deps.sh";
  return photo;
}

}  // namespace zenko::test
