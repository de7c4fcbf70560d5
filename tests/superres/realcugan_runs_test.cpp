// Real-CUGAN jobs from end to end: files and folders in, images out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "superres/realcugan/realcugan_main.h"
#include "nn/vulkan/gpu.h"
#include "superres/task_queues.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/superres/driver_fixture.h"
#include "tests/superres/test_images.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::Argv;
using test::Outcome;

// Who runs the networks: stand-in runners and devices, or the real runner
// with the fixture networks on this machine's devices.
struct RunSetup {
  // `name` is what PrintTo shows for the parameter in gtest output. `gpu` becomes the single -g
  // entry passed as the engine argument. `real` chooses the real runner over the recorder.
  const char* name;
  int gpu;  // the one device entry
  bool real;
};
// gtest finds this overload by argument-dependent lookup when it prints a RunSetup parameter.
void PrintTo(const RunSetup& setup, std::ostream* os) { *os << setup.name; }

// Text after the last newline is dropped. The lines are sorted because worker threads may write
// their messages in any order.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The names are sorted because directory_iterator gives no fixed order.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class RealCuganRuns : public testing::TestWithParam<RunSetup> {
 protected:
  // The driver is restricted once for the whole suite, and the GPU instance is destroyed only
  // after the suite's last test.
  static void SetUpTestSuite() { test::useOnlyVulkanDriver(test::kLavapipeDriver); }
  static void TearDownTestSuite() { nn::destroy_gpu_instance(); }

  void SetUp() override {
    // The real runner needs the fixture networks. The recording runners only need a minimal pack.
    if (GetParam().real)
      test::writeCuganDriverPack(pack_);
    else
      test::writeMinimalPack(pack_);
    // The noise-3 networks, 21 and 23, get kCuganOffsets, the same offsets the cases pass to
    // `enlarged` for noise 3.
    runners_.offsets = {{21, test::kCuganOffsets}, {23, test::kCuganOffsets}};
    fs::create_directory(dir_ / "in");
    fs::create_directory(dir_ / "out");
  }
  void TearDown() override {
    EXPECT_EQ(cugan_proc_queue.size(), 0u);
    EXPECT_EQ(cugan_save_queue.size(), 0u);
  }

  // An empty `pack` means the suite's pack. The real path passes no seams, so realcugan_main uses
  // this machine's devices and the real runner.
  Outcome run(const std::string& in, const std::string& out, int noise = 0, int scale = 2,
              const std::vector<std::string>& options = {}, const std::string& pack = "") {
    const Argv args(options);
    const std::string& model = pack.empty() ? pack_ : pack;
    const std::vector<int> gpuid = {GetParam().gpu};
    return test::captured([&] {
      if (GetParam().real) return realcugan_main(args.argc(), args.argv(), model, gpuid, in, out, noise, scale, 0);
      return realcugan_main(args.argc(), args.argv(), model, gpuid, in, out, noise, scale, 0,
                            UpscaleSeams{devices_, runners_.factory()});
    });
  }

  // A random picture written as `name`, as the loader will decode it.
  cv::Mat picture(const fs::path& path, int width = 7, int height = 5) {
    // The returned image is the file as read back, so lossy JPEG input is compared with what the
    // loader sees, not with the random source.
    EXPECT_TRUE(cv::imwrite(path.string(), test::randomImage(width, height, 3)));
    return cv::imread(path.string(), cv::IMREAD_COLOR);
  }

  test::TempDir dir_;
  const std::string pack_ = (dir_ / "cugan.pack").string();
  test::FakeDevices devices_;
  test::RunnerRecorder runners_;
};

TEST_P(RealCuganRuns, FileToFileInEachFormatWithTheChosenNetwork) {
  const cv::Mat decoded = picture(dir_ / "in.png");
  struct Case {
    const char* output;
    int noise, scale;
    test::Offsets offsets;
  };
  // The JPEG case checks only the size, since JPEG encoding changes the bytes. Noise-3 cases
  // expect the offset enlargement.
  const Case cases[] = {{"x2.png", 0, 2, {}},
                        {"x3.webp", 0, 3, {}},
                        {"denoised x2.png", 3, 2, test::kCuganOffsets},
                        {"denoised x3.webp", 3, 3, test::kCuganOffsets},
                        {"x2.jpg", 0, 2, {}}};
  for (const Case& c : cases) {
    const fs::path output = dir_ / c.output;
    const Outcome outcome = run((dir_ / "in.png").string(), output.string(), c.noise, c.scale);
    EXPECT_EQ(outcome.result, 0) << c.output;
    EXPECT_EQ(outcome.out + outcome.err, "") << c.output;
    const cv::Mat written = cv::imread(output.string(), cv::IMREAD_UNCHANGED);
    if (output.extension() == ".jpg")
      EXPECT_EQ(written.size(), decoded.size() * 2) << c.output;
    else
      EXPECT_TRUE(test::identical(written, test::enlarged(decoded, c.scale, c.offsets))) << c.output;
  }
}

// Images of many tiles in every sync-gap mode.
TEST_P(RealCuganRuns, TiledImagesInEverySyncGapMode) {
  // A 90x70 input with "-t 32" splits into several tiles at both scales.
  const cv::Mat decoded = picture(dir_ / "in.png", 90, 70);
  for (int scale : {2, 3}) {
    for (const char* mode : {"0", "1", "2", "3"}) {
      const std::string name = "x" + std::to_string(scale) + " mode " + mode;
      const fs::path output = dir_ / (name + ".png");
      const Outcome outcome = run((dir_ / "in.png").string(), output.string(), 0, scale, {"-t", "32", "-c", mode});
      EXPECT_EQ(outcome.result, 0) << name;
      EXPECT_EQ(outcome.out + outcome.err, "") << name;
      EXPECT_TRUE(test::identical(cv::imread(output.string(), cv::IMREAD_UNCHANGED), test::enlarged(decoded, scale)))
          << name;
    }
  }
}

TEST_P(RealCuganRuns, FolderToFolderPairsEveryFileAndSkipsWhatIsNoImage) {
  const fs::path in = dir_ / "in", out = dir_ / "out";
  // All three inputs would map to a.png. a.jpg keeps that name, and the other two get their full
  // name plus ".png", each with a warning line.
  const cv::Mat jpg = picture(in / "a.jpg"), png = picture(in / "a.png", 4, 9), webp = picture(in / "a.webp", 6, 6);
  // A file that cannot be decoded is reported on stderr, but the run still returns 0.
  test::writeFile(in / "notes.txt", "not an image");

  const Outcome outcome = run(in.string(), out.string());
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(sortedLines(outcome.err), (std::vector<std::string>{
                                          "both a.png and a.jpg output a.png ! a.png will output a.png.png",
                                          "both a.webp and a.jpg output a.png ! a.webp will output a.webp.png",
                                          "decode image " + (in / "notes.txt").string() + " failed",
                                      }));
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{"a.png", "a.png.png", "a.webp.png"}));
  EXPECT_TRUE(test::identical(cv::imread((out / "a.png").string()), test::enlarged(jpg, 2)));
  EXPECT_TRUE(test::identical(cv::imread((out / "a.png.png").string()), test::enlarged(png, 2)));
  EXPECT_TRUE(test::identical(cv::imread((out / "a.webp.png").string()), test::enlarged(webp, 2)));
}

TEST_P(RealCuganRuns, TwentyImagesOnTwoEntriesAndASecondRunAfter) {
  const fs::path in = dir_ / "in", out = dir_ / "out";
  std::vector<cv::Mat> pictures;
  // The inputs are p100 to p119, 5, 6 or 7 pixels wide and 4 high.
  for (int i = 0; i < 20; ++i) pictures.push_back(picture(in / ("p" + std::to_string(100 + i) + ".png"), 5 + i % 3, 4));
  const std::string gpu = std::to_string(GetParam().gpu);
  for (int round = 0; round < 2; ++round) {
    // Two entries on the same device share the work. Noise 3 at scale 3 selects network 23, hence
    // the offsets below. The second round checks that a second run in the same process gives the
    // same result.
    const Outcome outcome = run(in.string(), out.string(), 3, 3, {"-g", gpu + "," + gpu, "-f", "webp"});
    EXPECT_EQ(outcome.result, 0) << round;
    EXPECT_EQ(outcome.out + outcome.err, "") << round;
    for (int i = 0; i < 20; ++i)
      EXPECT_TRUE(test::identical(cv::imread((out / ("p" + std::to_string(100 + i) + ".webp")).string()),
                                  test::enlarged(pictures[i], 3, test::kCuganOffsets)))
          << round << " " << i;
    // The output folder is emptied, so the second round must write every file again.
    fs::remove_all(out);
    fs::create_directory(out);
  }
}

TEST_P(RealCuganRuns, EmptyFoldersAndMissingInputsEndWell) {
  const fs::path in = dir_ / "in", out = dir_ / "out";
  const Outcome empty = run(in.string(), out.string());
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.out + empty.err, "");
  EXPECT_TRUE(filesIn(out).empty());

  const std::string missing = (dir_ / "missing.png").string();
  // A missing single input is reported like an undecodable one, returns 0, and creates no output
  // file.
  const Outcome absent = run(missing, (dir_ / "x.png").string());
  EXPECT_EQ(absent.result, 0);
  EXPECT_EQ(absent.out, "");
  EXPECT_EQ(absent.err, "decode image " + missing + " failed\n");
  EXPECT_FALSE(fs::exists(dir_ / "x.png"));
}

TEST_P(RealCuganRuns, FailsForAPackOrNetworkItCannotLoadAndForMixedPaths) {
  picture(dir_ / "in.png");
  const std::string in = (dir_ / "in.png").string(), out = (dir_ / "out.png").string();
  // This file is not a complete pack, so opening it must fail.
  test::writeFile(dir_ / "broken.pack", "QUOMODEL but nothing more");
  // Network 24, which noise 0 at scale 3 selects, cannot be loaded on either path. The real pack
  // is written without it, and the recording runners mark it unloadable.
  test::writeCuganDriverPack(dir_ / "partial.pack", {24});
  runners_.unloadable = {24};
  struct Case {
    const char* name;
    std::string in, out, pack;
    int scale;
    std::string err;
  };
  // Pack failures print nothing on stderr. A file input with a directory output is refused with a
  // message.
  const Case cases[] = {
      {"no pack", in, out, (dir_ / "missing.pack").string(), 2, ""},
      {"broken pack", in, out, (dir_ / "broken.pack").string(), 2, ""},
      {"network not in the pack", in, out, (dir_ / "partial.pack").string(), 3, ""},
      {"file into folder", in, (dir_ / "out").string(), "", 2,
       "inputpath and outputpath must be either file or directory at the same time\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.in, c.out, 0, c.scale, {}, c.pack);
    EXPECT_EQ(outcome.result, -1) << c.name;
    EXPECT_EQ(outcome.out, "") << c.name;
    EXPECT_EQ(outcome.err, c.err) << c.name;
    // `out` is the file-output path shared by most cases; no failing case may create it.
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
}

// Fake devices with recording runners, on GPU entry 0 and on the CPU (-1).
INSTANTIATE_TEST_SUITE_P(StandIns, RealCuganRuns,
                         testing::Values(RunSetup{"fake_gpu", 0, false}, RunSetup{"fake_cpu", -1, false}));
// The real runner with the fixture networks, on lavapipe device 0 and on the CPU.
INSTANTIATE_TEST_SUITE_P(Runner, RealCuganRuns,
                         testing::Values(RunSetup{"lavapipe", 0, true}, RunSetup{"cpu", -1, true}));

}  // namespace
}  // namespace zenko
