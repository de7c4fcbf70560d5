#include "tools/niqe_training.h"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/quality/niqe_pristine_model.h"
#include "tests/support/temp_dir.h"

namespace zenko::tools {
namespace {

// The committed model is what the tool makes of the installed photos.
TEST(NiqeTraining, BuiltInModelIsRemadeFromTheInstalledPhotos) {
  const auto changed = changedNiqePhotos(kNiqePhotoFolder);
  for (const auto& message : changed) ADD_FAILURE() << message;
  ASSERT_TRUE(changed.empty());

  const NiqeTraining training = trainNiqeModel(kNiqePhotoFolder);
  EXPECT_EQ(training.package, kNiqeTrainingPackage);
  ASSERT_EQ(training.photos.size(), static_cast<std::size_t>(kNiqeTrainingPhotoCount));
  for (int p = 0; p < kNiqeTrainingPhotoCount; ++p) {
    EXPECT_EQ(training.photos[p].name, kNiqeTrainingPhotos[p].name);
    EXPECT_EQ(training.photos[p].sha256, kNiqeTrainingPhotos[p].sha256);
  }
  EXPECT_EQ(training.blocks, kNiqeTrainingBlocks);
  // Each block's shape is the nearest entry of a table in steps of 0.001. A
  // block whose moments fall within rounding of the midpoint of two entries
  // takes either, as the image filters round on this processor (OpenCV's SSE
  // and AVX2 paths differ in the last bits), and its features move by a few
  // hundredths of their spread. Allowed: up to about 1% of the 1528 blocks
  // doing so, 1e-3 of each feature's spread (OpenCV held to SSE moved means
  // and covariances by up to 1.3e-4 of it).
  // Covariances are held to their row's and column's spread, so that
  // entries near zero meet the same standard.
  const auto spread = [](int i) { return std::sqrt(kNiqePristineCov[i * kNiqeFeatures + i]); };
  for (int i = 0; i < kNiqeFeatures; ++i) {
    EXPECT_NEAR(training.mean[i], kNiqePristineMean[i], 1e-3 * spread(i)) << "mean " << i + 1;
  }
  for (int i = 0; i < kNiqeFeatures; ++i) {
    for (int j = 0; j < kNiqeFeatures; ++j) {
      EXPECT_NEAR(training.cov[i * kNiqeFeatures + j], kNiqePristineCov[i * kNiqeFeatures + j],
                  1e-3 * spread(i) * spread(j))
          << "covariance " << i + 1 << ", " << j + 1;
    }
  }
}

TEST(NiqeTraining, ChangedPhotoIsNamedWithTheRemakeCommand) {
  test::TempDir dir;
  for (const auto& photo : kNiqeTrainingPhotos) {
    std::filesystem::create_symlink(std::filesystem::path(kNiqePhotoFolder) / photo.name, dir / photo.name);
  }
  const std::string changedName = kNiqeTrainingPhotos[2].name;
  std::filesystem::remove(dir / changedName);
  std::string bytes = test::readText(std::filesystem::path(kNiqePhotoFolder) / changedName);
  ASSERT_FALSE(bytes.empty());
  bytes.back() ^= 1;
  test::writeFile(dir / changedName, bytes);

  const auto messages = changedNiqePhotos(dir.path());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(changedName), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find(kNiqeRemakeCommand), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace zenko::tools
