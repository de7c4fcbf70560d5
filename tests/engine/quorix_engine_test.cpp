#include "engine/quorix_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include <opencv2/imgcodecs.hpp>

#include "host/util/crc32.h"
#include "host/util/text_encoding.h"
#include "nn/vulkan/gpu_choice.h"
#include "tests/engine/fake_engine_components.h"
#include "tests/host/archive/seven_zip_writer.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::FakeComponents;
using test::TempDir;

constexpr float kSentinel = -12345.0f;

std::u16string wide(const fs::path& path) { return utf8ToWide(path.c_str()); }

// Pushes the file's modification time an hour back: the output of an
// earlier run.
void ageFile(const fs::path& path) { fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1)); }

// The value a score gives under `type`, none when it must fail.
std::optional<float> expectedScore(int type, int code) {
  switch (code) {
    case kBrisqueScore:
      return type == kBrisquePack ? std::optional<float>(test::kBrisqueValue) : std::nullopt;
    case kNiqeScore:
      return static_cast<float>(test::kNiqeValue);
    case kTorchScore:
      return type == kTorchBridge ? std::optional<float>(test::kTorchScoreValue) : std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<float> expectedComparison(int type, int code) {
  switch (code) {
    case kGmsdCompare:
    case kSsimCompare:
    case kPsnrCompare:
      return static_cast<float>(code + test::kFullReferenceOffset);
    case kTorchCompare:
      return type == kTorchBridge ? std::optional<float>(test::kTorchCompareValue) : std::nullopt;
    default:
      return std::nullopt;
  }
}

class QuorixEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::useOnlyVulkanDriver(test::kLavapipeDriver); }

  void SetUp() override {
    if (nn::chooseGpu() < 0) GTEST_SKIP() << "the run slots need the lavapipe Vulkan device";
    // The image and style models read their input before their type gate.
    ASSERT_TRUE(cv::imwrite((dir_ / "in.png").string(), cv::Mat(4, 4, CV_8UC3, cv::Scalar(10, 20, 30))));
  }

  // A fresh output path for each run, so one run's output never counts for
  // the next.
  std::u16string freshOutput() { return wide(dir_ / ("out" + std::to_string(++outputs_) + ".png")); }

  TempDir dir_;
  int outputs_ = 0;
};

TEST_F(QuorixEngineTest, EachTypeReachesItsOwnPartsAndEveryOtherCellFailsWithResultUntouched) {
  for (int type : {0, 2, 3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE("type " + std::to_string(type));
    FakeComponents fakes;
    QuoQuorix engine(fakes.components());
    ASSERT_TRUE(engine.init(type, u"model.pack", u"torch"));

    const std::u16string in = wide(dir_ / "in.png");
    EXPECT_EQ(engine.runImageModel(in.c_str(), freshOutput().c_str()),
              type == kImageModelPack ? kReplySuccess : kReplyFailure);
    EXPECT_EQ(engine.runStyleModel(in.c_str(), 1, freshOutput().c_str()),
              type == kStyleModelPack ? kReplySuccess : kReplyFailure);
    EXPECT_EQ(engine.runRealCugan(u"in.png", 2, true, freshOutput().c_str()),
              type == kRealCuganPack ? kReplySuccess : kReplyFailure);
    EXPECT_EQ(engine.runRealEsrgan(u"in.png", 4, u"realesr-animevideov3", freshOutput().c_str()),
              type == kRealEsrganPack ? kReplySuccess : kReplyFailure);
    EXPECT_EQ(fakes.calls["image"], type == kImageModelPack ? 1 : 0);
    EXPECT_EQ(fakes.calls["style"], type == kStyleModelPack ? 1 : 0);
    EXPECT_EQ(fakes.calls["cugan"], type == kRealCuganPack ? 1 : 0);
    EXPECT_EQ(fakes.calls["esrgan"], type == kRealEsrganPack ? 1 : 0);

    for (int code = 15; code <= 19; ++code) {
      float result = kSentinel;
      const std::optional<float> expected = expectedScore(type, code);
      EXPECT_EQ(engine.scoreImage(code, u"in.png", &result), expected ? kReplySuccess : kReplyFailure)
          << "score " << code;
      EXPECT_EQ(result, expected.value_or(kSentinel)) << "score " << code;
    }
    for (int code = 31; code <= 36; ++code) {
      float result = kSentinel;
      const std::optional<float> expected = expectedComparison(type, code);
      EXPECT_EQ(engine.compareImages(code, u"in.png", u"ref.png", &result), expected ? kReplySuccess : kReplyFailure)
          << "comparison " << code;
      EXPECT_EQ(result, expected.value_or(kSentinel)) << "comparison " << code;
    }
    EXPECT_EQ(std::u16string(engine.rootPath()), type == kConfigurationArchive ? u"root" : u"");
  }
}

TEST(QuoQuorix, InitStoresTypeAndPathAndFailsTheKindsWithoutTheirPart) {
  const std::pair<int, bool> cases[] = {{0, true},  {2, true}, {3, true},  {4, true},  {5, true},
                                        {6, false}, {7, true}, {8, false}, {9, false}, {42, true}};
  for (const auto& [type, initResult] : cases) {
    QuoQuorix engine{EngineComponents{}};
    EXPECT_EQ(engine.init(type, u"pack.bin", u""), initResult) << type;
    EXPECT_EQ(engine.modelType(), type);
    EXPECT_EQ(std::u16string(engine.modelPath()), u"pack.bin") << "stored even when init fails";
    EXPECT_EQ(std::u16string(engine.rootPath()), u"");
    float result = kSentinel;
    for (int code : {kBrisqueScore, kNiqeScore, kTorchScore})
      EXPECT_EQ(engine.scoreImage(code, u"a", &result), kReplyFailure);
    for (int code : {kSsimCompare, kTorchCompare})
      EXPECT_EQ(engine.compareImages(code, u"a", u"b", &result), kReplyFailure);
    EXPECT_EQ(result, kSentinel);
  }
}

// lavapipe alone is a software rasteriser: the upscalers run on the CPU
// with the engine's threads.
TEST_F(QuorixEngineTest, UpscalersGetTheirRequestOnTheDefaultDeviceWithTtaOff) {
  FakeComponents fakes;
  QuoQuorix cugan(fakes.components());
  cugan.setThreads(6);
  cugan.init(kRealCuganPack, u"cugan.pack", u"");
  const std::u16string first = freshOutput();
  const std::u16string second = freshOutput();
  EXPECT_EQ(cugan.runRealCugan(u"in.png", 3, true, first.c_str()), kReplySuccess);
  EXPECT_EQ(cugan.runRealCugan(u"dir", 7, false, second.c_str()), kReplySuccess)
      << "the scale is the driver's to refuse";
  ASSERT_EQ(fakes.cuganRuns.size(), 2u);
  const std::vector<int> gpu{-1};
  const RealCuganArgs& denoised = fakes.cuganRuns[0];
  EXPECT_EQ(denoised.modelPath, "cugan.pack");
  EXPECT_EQ(denoised.gpuIds, gpu);
  EXPECT_EQ(denoised.inPath, "in.png");
  EXPECT_EQ(denoised.outPath, wideToUtf8(first.c_str()));
  EXPECT_EQ(denoised.noise, 3);
  EXPECT_EQ(denoised.scale, 3);
  EXPECT_EQ(denoised.ttaMode, 0);
  EXPECT_EQ(denoised.cpuThreads, 6);
  EXPECT_EQ(fakes.cuganRuns[1].noise, 0);
  EXPECT_EQ(fakes.cuganRuns[1].scale, 7);
  EXPECT_EQ(fakes.cuganRuns[1].inPath, "dir");

  QuoQuorix esrgan(fakes.components());
  esrgan.setThreads(3);
  esrgan.init(kRealEsrganPack, u"esrgan.pack", u"");
  const std::u16string out = freshOutput();
  EXPECT_EQ(esrgan.runRealEsrgan(u"in.png", 4, u"realesr-animevideov3", out.c_str()), kReplySuccess);
  ASSERT_EQ(fakes.esrganRuns.size(), 1u);
  const RealEsrganArgs& run = fakes.esrganRuns[0];
  EXPECT_EQ(run.inPath, "in.png");
  EXPECT_EQ(run.outPath, wideToUtf8(out.c_str()));
  EXPECT_EQ(run.modelPath, "esrgan.pack");
  EXPECT_EQ(run.modelName, "realesr-animevideov3");
  EXPECT_EQ(run.scale, 4);
  EXPECT_EQ(run.gpuIds, gpu);
  EXPECT_EQ(run.ttaMode, 0);
  EXPECT_EQ(run.cpuThreads, 3);
}

TEST_F(QuorixEngineTest, AnUpscaleCountsOnlyWhenItsDriverEndsWellHavingWrittenItsOutput) {
  const auto writes = [](const fs::path& out) {
    test::writeFile(out, "upscaled");
    return true;
  };
  const auto writesNothing = [](const fs::path&) { return true; };
  const struct {
    const char* name;
    bool folder;   // the output is a folder holding "a.png"
    bool earlier;  // an earlier run left the output
    std::function<bool(const fs::path&)> driver;
    int expected;
  } cases[] = {
      {"new file", false, false, writes, kReplySuccess},
      {"driver fails though it wrote", false, false,
       [](const fs::path& out) {
         test::writeFile(out, "x");
         return false;
       },
       kReplyFailure},
      {"driver ends well, nothing written", false, false, writesNothing, kReplyFailure},
      {"earlier output left alone", false, true, writesNothing, kReplyFailure},
      {"earlier output rewritten with the same bytes", false, true, writes, kReplySuccess},
      {"folder: nothing new", true, true, writesNothing, kReplyFailure},
      {"folder: a new entry", true, true, [writes](const fs::path& out) { return writes(out / "b.png"); },
       kReplySuccess},
      {"folder: an entry rewritten", true, true, [writes](const fs::path& out) { return writes(out / "a.png"); },
       kReplySuccess},
      {"folder made, left empty", true, false,
       [](const fs::path& out) {
         fs::create_directory(out);
         return true;
       },
       kReplyFailure},
  };
  for (const auto& c : cases) {
    const fs::path out = dir_ / (std::string("case") + std::to_string(++outputs_));
    const fs::path earlierFile = c.folder ? out / "a.png" : out;
    if (c.earlier) {
      if (c.folder) fs::create_directory(out);
      test::writeFile(earlierFile, "upscaled");
      ageFile(earlierFile);
    }
    FakeComponents fakes;
    fakes.upscale = c.driver;
    QuoQuorix engine(fakes.components());
    engine.init(kRealCuganPack, u"cugan.pack", u"");
    EXPECT_EQ(engine.runRealCugan(u"in.png", 2, false, wide(out).c_str()), c.expected) << c.name;
    if (c.earlier) {
      EXPECT_TRUE(fs::exists(earlierFile)) << c.name << ": nothing is deleted";
    }
  }
}

TEST(QuoQuorix, AScoreWithoutAFiniteValueFailsWithResultUntouched) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e300 /* no float holds it */};
  for (double value : values) {
    FakeComponents fakes;
    fakes.niqeValue = value;
    EngineComponents components = fakes.components();
    components.fullReferenceScore = [value](const std::string&, const std::string&, int, ImageCache&,
                                            QualityCache&) -> std::optional<double> { return value; };
    QuoQuorix engine(std::move(components));
    engine.init(kMetricsOnly, u"", u"");
    float result = kSentinel;
    EXPECT_EQ(engine.scoreImage(kNiqeScore, u"a.png", &result), kReplyFailure) << value;
    EXPECT_EQ(engine.compareImages(kPsnrCompare, u"a.png", u"b.png", &result), kReplyFailure) << value;
    EXPECT_EQ(result, kSentinel) << value;
  }
}

TEST(QuoQuorix, FullReferenceScoresShareTheEnginesCachesOfThree) {
  // Each comparison adds its image under its own name; the next one sees
  // what the engine's caches still hold.
  std::vector<std::string> held;
  EngineComponents components;
  components.fullReferenceScore = [&held](const std::string& image, const std::string&, int code, ImageCache& images,
                                          QualityCache& metrics) -> std::optional<double> {
    images.insert(image, std::make_shared<cv::Mat>());
    metrics.insert(image + "_" + std::to_string(code), nullptr);
    std::string seen;
    for (const char* name : {"a", "b", "c", "d"}) {
      if (images.contains(name) && metrics.contains(std::string(name) + "_" + std::to_string(code))) seen += name;
    }
    held.push_back(seen);
    return 1.0;
  };
  QuoQuorix engine(std::move(components));
  float result = 0;
  for (const char16_t* image : {u"a", u"b", u"c", u"d"}) {
    EXPECT_EQ(engine.compareImages(kSsimCompare, image, u"ref", &result), kReplySuccess);
  }
  // The fourth entry drops the least recent back to three.
  EXPECT_EQ(held, (std::vector<std::string>{"a", "ab", "abc", "bcd"}));
}

TEST(QuoQuorix, ASecondTorchInitReleasesTheFirstModelAndKeepsTheBridge) {
  FakeComponents fakes;
  {
    QuoQuorix engine(fakes.components());
    EXPECT_TRUE(engine.init(kTorchBridge, u"first.pt", u"torch"));
    EXPECT_TRUE(engine.init(kTorchBridge, u"second.pt", u"torch"));
  }
  const std::vector<std::string> expected = {
      "bridge made",     "create model 1", "load model 1: first.pt 0 general UGC",
      "release model 1", "create model 2", "load model 2: second.pt 0 general UGC",
      "release model 2", "bridge gone"};
  EXPECT_EQ(fakes.torchLog, expected);
}

TEST(QuoQuorix, TorchCodesNeedAModelThatLoadedAndIsReady) {
  const struct {
    const char* name;
    bool bridge;
    test::TorchBehaviour model;
    bool initResult;
  } cases[] = {
      {"no bridge", false, {}, false},
      {"model does not load", true, {.ready = false, .loads = false}, false},
      {"model loaded but not ready", true, {.ready = false, .loads = true}, true},
  };
  for (const auto& c : cases) {
    FakeComponents fakes;
    fakes.torch = c.model;
    EngineComponents components = fakes.components();
    if (!c.bridge) components.makeTorchBridge = EngineComponents{}.makeTorchBridge;
    QuoQuorix engine(std::move(components));
    EXPECT_EQ(engine.init(kTorchBridge, u"model.pt", u"torch"), c.initResult) << c.name;
    float result = kSentinel;
    EXPECT_EQ(engine.scoreImage(kTorchScore, u"a.png", &result), kReplyFailure) << c.name;
    EXPECT_EQ(engine.compareImages(kTorchCompare, u"a.png", u"b.png", &result), kReplyFailure) << c.name;
    EXPECT_EQ(result, kSentinel) << c.name;
  }
}

TEST(QuoQuorix, ReadsTheTrailerJsonOnlyWhenEveryCheckPasses) {
  TempDir dir;
  const std::string valid = R"({"rootdir": "root", "md5map": {}})";
  const auto words = [](const std::string& text, std::uint32_t length, std::uint32_t crcChange,
                        std::uint32_t checkChange) {
    return [=](const fs::path& file) {
      const std::uint32_t crc = crc32(0, text.data(), text.size()) ^ crcChange;
      test::appendTrailerWords(file, text, length, crc, (length ^ crc) ^ checkChange);
    };
  };
  const auto trailer = [](const std::string& text) {
    return [=](const fs::path& file) { test::appendTrailer(file, text); };
  };
  const auto size = [](const std::string& text) { return static_cast<std::uint32_t>(text.size()); };
  const struct {
    const char* name;
    std::string head;  // bytes before the trailer
    std::function<void(const fs::path&)> append;
    int expected;
  } cases[] = {
      {"11 bytes", std::string(11, '\0'), [](const fs::path&) {}, kReplyFailure},
      {"12 zero bytes: an empty text, which is no JSON", std::string(12, '\0'), [](const fs::path&) {}, kReplyFailure},
      {"wrong check word", "7z", words(valid, size(valid), 0, 1), kReplyFailure},
      {"wrong CRC", "7z", words(valid, size(valid), 0x100, 0), kReplyFailure},
      {"negative length", "7z", words(valid, 0x80000000u, 0, 0), kReplyFailure},
      {"length past the file", "7z", words(valid, size(valid) + 3, 0, 0), kReplyFailure},
      {"invalid JSON", "7z", trailer(R"({"rootdir": )"), kReplyFailure},
      {"a comment", "7z", trailer("{\"rootdir\": \"root\" /* note */}"), kReplyFailure},
      {"valid text", "7z", trailer(valid), kReplySuccess},
      {"text nested past the bound of requests", "7z",
       trailer(R"({"rootdir": "root", "md5map": {}, "x": )" + std::string(65, '[') + std::string(65, ']') + "}"),
       kReplyFailure},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / "config.pak";
    test::writeFile(file, c.head);
    c.append(file);
    QuoQuorix engine{EngineComponents{}};
    nlohmann::json out = "untouched";
    EXPECT_EQ(engine.readTrailerJson(wide(file).c_str(), &out), c.expected) << c.name;
    EXPECT_EQ(out, c.expected == kReplySuccess ? nlohmann::json::parse(valid) : nlohmann::json("untouched")) << c.name;
  }

  // Without a document to fill, the text is not parsed: only the words and
  // the CRC are checked.
  test::writeFile(dir / "zeros", std::string(12, '\0'));
  QuoQuorix engine{EngineComponents{}};
  EXPECT_EQ(engine.readTrailerJson(wide(dir / "zeros").c_str(), nullptr), kReplySuccess);
  EXPECT_EQ(engine.readTrailerJson(nullptr, nullptr), kReplyFailure);
  EXPECT_EQ(engine.readTrailerJson(u"/nonexistent/config.pak", nullptr), kReplyFailure);
}

}  // namespace
}  // namespace zenko
