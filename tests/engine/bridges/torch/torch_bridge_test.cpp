// The PyTorch bridge on libtorch, loaded with its runtime as the engine
// loads it, running TorchScript models that the tests write.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "engine/bridges/bounded_torch_model.h"
#include "engine/bridges/my_quo_torch_wrap.h"
#include "tests/engine/bridges/torch/torchscript_fixtures.h"
#include "tests/support/float_tolerance.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;

constexpr float kUntouched = -7.5f;
// A mean of 144 values within [0, 1] (6 x 8 pixels, 3 channels, each over
// 255): libtorch adds them in float in an order of its own, within 144
// roundings of their sum, over 144; the result reaches us as a float.
constexpr double kTolerance = (144 + 2) * test::kFloatRounding;

class TorchBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(bridge_.status(), 0); }

  // A model object that loaded the TorchScript `source` (a test failure when
  // it did not).
  TorchModelInterface* model(const std::string& source) {
    const fs::path path = dir_ / ("model" + std::to_string(++models_) + ".pt");
    test::writeTorchScript(path, source);
    TorchModelInterface* model = bridge_.createModel();
    EXPECT_NE(model, nullptr);
    EXPECT_TRUE(model->load(path.u16string().c_str(), 0, "general", "UGC")) << source;
    return model;
  }

  // A PNG of `image` in the test's folder.
  std::string png(const std::string& name, const cv::Mat& image) {
    const fs::path path = dir_ / (name + ".png");
    EXPECT_TRUE(cv::imwrite(path.string(), image));
    return path.string();
  }
  std::string grey(int value) {
    return png("grey" + std::to_string(value), cv::Mat(6, 8, CV_8UC3, cv::Scalar::all(value)));
  }

  test::TempDir dir_;
  MyQuoTorchWrap bridge_{ZENKO_TORCH_RUNTIME_DIR, ZENKO_TORCH_BRIDGE_LIBRARY};
  int models_ = 0;
};

TEST_F(TorchBridgeTest, ScoresAndComparesWithTheModelsSingleValue) {
  // Every pixel differs, and so does each channel of it: a wrong channel
  // order, a transposed or an interleaved layout picks another value.
  cv::Mat crafted(4, 5, CV_8UC3);
  for (int row = 0; row < crafted.rows; ++row) {
    for (int col = 0; col < crafted.cols; ++col) {
      const int i = row * crafted.cols + col;
      crafted.at<cv::Vec3b>(row, col) = cv::Vec3b(i, 100 + i, 200 - i);  // B, G, R
    }
  }
  const struct {
    std::string what;
    std::string source;
    std::string image;
    std::string reference;  // empty: a score
    double expected;
  } cases[] = {
      {"mean of 0", test::kMeanModel, grey(0), "", 0.0},
      {"mean of 17", test::kMeanModel, grey(17), "", 17.0 / 255},
      {"mean of 255", test::kMeanModel, grey(255), "", 1.0},
      {"red of row 1, column 2", "def forward(self, x):\n    return x[0, 0, 1, 2]\n", png("crafted", crafted), "",
       (200.0 - 7) / 255},
      {"mean absolute difference", test::kMeanModel, grey(17), grey(255), (255.0 - 17) / 255},
  };
  for (const auto& c : cases) {
    TorchModelInterface* m = model(c.source);
    EXPECT_TRUE(m->isReady()) << c.what;
    float result = kUntouched;
    EXPECT_TRUE(c.reference.empty() ? m->score(c.image.c_str(), &result)
                                    : m->compare(c.image.c_str(), c.reference.c_str(), &result))
        << c.what;
    EXPECT_NEAR(result, c.expected, kTolerance) << c.what;
    m->release();
  }
}

TEST_F(TorchBridgeTest, WhatGivesNoSingleFiniteValueIsFalseWithTheResultUntouched) {
  const std::string image = grey(17);
  const std::string missing = (dir_ / "missing.png").string();
  const std::string notAnImage = (dir_ / "text.png").string();
  test::writeFile(notAnImage, "not a picture");
  const struct {
    std::string what;
    std::string source;
    std::string image;
    std::string reference;  // empty: a score
  } cases[] = {
      {"no compare method", "def forward(self, x):\n    return x.mean()\n", image, image},
      {"three values", "def forward(self, x):\n    return x.mean(dim=[2, 3])[0]\n", image, ""},
      {"NaN", "def forward(self, x):\n    return (x - x).sum() / (x - x).sum()\n", image, ""},
      {"NaN comparison",
       "def forward(self, x):\n    return x.mean()\n"
       "def compare(self, x, ref):\n    return (x - ref).sum() / (x - ref).sum()\n",
       image, image},
      {"a value no float holds", "def forward(self, x):\n    return x.mean().double() * 1e300\n", image, ""},
      {"a model that throws", "def forward(self, x):\n    return x.view(7)\n", image, ""},
      {"images of other sizes", test::kMeanModel, image, png("small", cv::Mat(3, 3, CV_8UC3, cv::Scalar::all(1)))},
      {"a missing image", test::kMeanModel, missing, ""},
      {"a file that is no image", test::kMeanModel, notAnImage, ""},
      {"a missing reference", test::kMeanModel, image, missing},
  };
  for (const auto& c : cases) {
    TorchModelInterface* m = model(c.source);
    float result = kUntouched;
    EXPECT_FALSE(c.reference.empty() ? m->score(c.image.c_str(), &result)
                                     : m->compare(c.image.c_str(), c.reference.c_str(), &result))
        << c.what;
    EXPECT_EQ(result, kUntouched) << c.what;
    m->release();
  }
}

TEST_F(TorchBridgeTest, ALoadThatFailsLeavesNoModel) {
  const fs::path good = dir_ / "good.pt";
  const fs::path text = dir_ / "text.pt";
  test::writeTorchScript(good, test::kMeanModel);
  test::writeFile(text, "def forward(self, x):\n    return x.mean()\n");
  const std::vector<test::HostileFile> hostile = test::makeHostileFiles(dir_.path(), "model.pt");
  const struct {
    std::string what;
    fs::path path;
    int device;
  } cases[] = {
      {"a file that is no model", text, 0},        {"a missing file", dir_ / "missing.pt", 0},
      {"a device other than the CPU", good, 1},    {"a FIFO", hostile[0].path, 0},
      {"a link to /dev/zero", hostile[1].path, 0}, {"a folder", hostile[2].path, 0},
  };
  const std::string image = grey(17);
  for (const auto& c : cases) {
    TorchModelInterface* m = bridge_.createModel();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->load(good.u16string().c_str(), 0, "general", "UGC"));
    EXPECT_FALSE(m->load(c.path.u16string().c_str(), c.device, "general", "UGC")) << c.what;
    EXPECT_FALSE(m->isReady()) << c.what;
    float result = kUntouched;
    EXPECT_FALSE(m->score(image.c_str(), &result)) << c.what;
    EXPECT_EQ(result, kUntouched) << c.what;
    m->release();
  }
}

// A forward that runs on and on (a loop of some million steps here, for
// ever in the worst case) cannot be interrupted inside libtorch: the call is
// left to run out on the model's thread while the caller gets its answer.
TEST_F(TorchBridgeTest, AForwardPastTheLimitIsAnsweredAndLeftToRunOut) {
  std::atomic<bool> letGo = false;
  // The bridge is the fixture's: the model only says when it lets go of it.
  std::shared_ptr<IQuoTorchInterface> bridge(&bridge_, [&](IQuoTorchInterface*) { letGo = true; });
  auto* bounded = new BoundedTorchModel(model("def forward(self, x):\n"
                                              "    n = 0\n"
                                              "    for i in range(x.numel() * 100000):\n"
                                              "        n = n + i % 7\n"
                                              "    return x.mean() + n * 0\n"),
                                        std::move(bridge), std::chrono::milliseconds(50));
  float result = kUntouched;
  EXPECT_FALSE(bounded->score(grey(17).c_str(), &result));
  EXPECT_EQ(result, kUntouched);
  EXPECT_FALSE(bounded->isReady());
  bounded->release();
  EXPECT_FALSE(letGo) << "the loop ended before the limit: make it longer";
  for (int wait = 0; wait < 6000 && !letGo; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(letGo) << "the model was not released when its call ran out";
  EXPECT_EQ(result, kUntouched);
}

TEST_F(TorchBridgeTest, ImagesAreReadOnlyFromRegularFiles) {
  TorchModelInterface* m = model(test::kMeanModel);
  for (const test::HostileFile& image : test::makeHostileFiles(dir_.path(), "image.png")) {
    float result = kUntouched;
    EXPECT_FALSE(m->score(image.path.c_str(), &result)) << image.kind;
    EXPECT_EQ(result, kUntouched) << image.kind;
  }
  m->release();
}

}  // namespace
}  // namespace zenko
