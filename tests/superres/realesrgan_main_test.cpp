// The Real-ESRGAN driver's network, device, thread and tile choices, on
// stand-in devices and runners.
#include "superres/realesrgan/realesrgan_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "superres/task_queues.h"
#include "tests/nn/vulkan/single_driver_test.h"
#include "tests/superres/driver_fixture.h"
#include "tests/superres/test_images.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::Argv;
using test::Outcome;

// The exact help text the driver prints to stderr on -h or any unparsable option. The front-end
// cases compare stderr against it byte for byte, so any change to the driver's usage text must be
// made here too.
const std::string kUsage =
    "Usage: realesrgan-ncnn-vulkan -i infile -o outfile [options]...\n\n"
    "  -h                   show this help\n"
    "  -i input-path        input image path (jpg/png/webp) or directory\n"
    "  -o output-path       output image path (jpg/png/webp) or directory\n"
    "  -s scale             upscale ratio (can be 2, 3, 4. default=4)\n"
    "  -t tile-size         tile size (>=32/0=auto, default=0) can be 0,0,0 for multi-gpu\n"
    "  -m model-path        folder path to the pre-trained models. default=models\n"
    "  -n model-name        model name (default=realesr-animevideov3, can be realesr-animevideov3 | "
    "realesrgan-x4plus | realesrgan-x4plus-anime | realesrnet-x4plus)\n"
    "  -g gpu-id            gpu device to use (default=auto) can be 0,1,2 for multi-gpu\n"
    "  -j load:proc:save    thread count for load/proc/save (default=1:2:2) can be 1:2,2,2:2 for multi-gpu\n"
    "  -x                   enable tta mode\n"
    "  -f format            output image format (jpg/png/webp, default=ext/png)\n"
    "  -v                   verbose output\n";

// Each test gets a temp dir with a minimal model pack and a random 6x5 3-channel PNG. devices_
// sets the GPU count, memory budget, CPU count and default device that the driver sees, and
// runners_ records every runner request it makes.
class RealEsrganMain : public testing::Test {
 protected:
  void SetUp() override {
    // The pack is written before the image, so a failure to write the input aborts a test that
    // already has its pack.
    test::writeMinimalPack(pack_);
    picture_ = test::randomImage(6, 5, 3);
    ASSERT_TRUE(cv::imwrite(in_, picture_));
    // Output from network 34 is shifted by kEsrganOffsets; the expected images in the network test
    // apply the same offsets to entry 34 only.
    runners_.offsets = {{34, test::kEsrganOffsets}};
  }
  // The driver's global queues must be empty after every run; leftover tasks would carry into the
  // next test.
  void TearDown() override {
    EXPECT_EQ(esrgan_proc_queue.size(), 0u);
    EXPECT_EQ(esrgan_save_queue.size(), 0u);
  }

  // Builds argc/argv from the options, keeping Argv alive through the call, and returns the
  // driver's result with its stdout and stderr. devices_ and runners_.factory() are passed as the
  // seams, so they decide what the driver sees. gpuid defaults to {0}.
  Outcome run(const std::vector<std::string>& options, const std::string& in, const std::string& out,
              const std::string& model, int scale, std::vector<int> gpuid = {0}) {
    const Argv args(options);
    return test::captured([&] {
      return realesrgan_main(args.argc(), args.argv(), in, out, pack_, model, scale, gpuid, 0,
                             UpscaleSeams{devices_, runners_.factory()});
    });
  }

  // dir_ is declared first, so pack_, in_ and out_ can be initialised from it.
  test::TempDir dir_;
  const std::string pack_ = (dir_ / "esrgan.pack").string();
  const std::string in_ = (dir_ / "in.png").string();
  const std::string out_ = (dir_ / "out.png").string();
  cv::Mat picture_;
  test::FakeDevices devices_;
  test::RunnerRecorder runners_;
};

// Every network enlarges by 2 to 4; only "realesr-animevideov3" has one per
// scale, any other name is entry 34 at scale 4.
TEST_F(RealEsrganMain, ModelNameAndScaleChooseTheNetwork) {
  struct Case {
    const char* model;
    int scale;
    // A network of 0 marks a model and scale the driver refuses with -1.
    int network;  // 0: refused
  };
  // realesr-animevideov3 maps scales 2, 3 and 4 to 31, 32 and 33. The match is case-sensitive, so
  // the uppercase name falls through to entry 34, like realesrgan-x4plus. Scales outside 2..4 are
  // refused.
  const Case cases[] = {
      {"realesr-animevideov3", 2, 31},
      {"realesr-animevideov3", 3, 32},
      {"realesr-animevideov3", 4, 33},
      {"realesr-animevideov3", 1, 0},
      {"realesr-animevideov3", 5, 0},
      {"REALESR-ANIMEVIDEOV3", 4, 34},
      {"realesrgan-x4plus", 4, 34},
      {"realesrgan-x4plus", 0, 0},
      {"realesrgan-x4plus", -3, 0},
      {"realesrgan-x4plus", 100, 0},
      {"", 1, 0},
  };
  for (const Case& c : cases) {
    runners_.requests.clear();
    // Removing the output lets a refused case prove no file was written, instead of finding one
    // left by an earlier success.
    fs::remove(out_);
    const std::string name = std::string(c.model) + " x" + std::to_string(c.scale);
    const Outcome outcome = run({}, in_, out_, c.model, c.scale);
    // Without -v, neither success nor refusal prints anything.
    EXPECT_EQ(outcome.out + outcome.err, "") << name;
    if (c.network == 0) {
      EXPECT_EQ(outcome.result, -1) << name;
      // A refusal comes before any runner is requested.
      EXPECT_TRUE(runners_.requests.empty()) << name;
      EXPECT_FALSE(fs::exists(out_)) << name;
      continue;
    }
    EXPECT_EQ(outcome.result, 0) << name;
    ASSERT_EQ(runners_.requests.size(), 1u) << name;
    EXPECT_EQ(runners_.requests[0].uniqueid, c.network) << name;
    EXPECT_EQ(runners_.requests[0].scale, c.scale) << name;
    // Every accepted network asks for a prepadding of 10.
    EXPECT_EQ(runners_.requests[0].prepadding, 10) << name;
    EXPECT_TRUE(test::identical(
        cv::imread(out_), test::enlarged(picture_, c.scale, c.network == 34 ? test::kEsrganOffsets : test::Offsets{})))
        << name;
  }
}

TEST_F(RealEsrganMain, OptionsAndChecksShareTheFrontEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int result;
    std::string out_text, err_text;
  };
  // -h and parse failures print the usage and return -1; -c is not an option of this driver. -g -2
  // is below -1 (the CPU); two tile sizes don't match the one gpu; tile 31 is under 32; a 0 in -j
  // is refused by its field. -n and -s override the arguments, and -v reports "in -> out done" on
  // stderr.
  const Case cases[] = {
      {"help", {"-h"}, -1, "", kUsage},
      {"no value left", {"-i"}, -1, "", kUsage},
      {"noise is not ours", {"-c", "1"}, -1, "", kUsage},
      {"below the cpu", {"-g", "-2"}, -1, "", "invalid gpu device\n"},
      {"tile count", {"-t", "0,0"}, -1, "", "invalid tilesize argument\n"},
      {"small tile", {"-t", "31"}, -1, "", "invalid tilesize argument\n"},
      {"save threads", {"-j", "1:2:0"}, -1, "", "invalid thread count argument\n"},
      {"proc threads", {"-j", "1:0:2"}, -1, "", "invalid jobs_proc thread count argument\n"},
      {"extension", {"-o", "out.bmp"}, -1, "", "invalid outputpath extension type\n"},
      {"model by option", {"-n", "realesr-animevideov3", "-s", "2", "-v"}, 0, "", in_ + " -> " + out_ + " done\n"},
  };
  for (const Case& c : cases) {
    // Model and scale start as realesrgan-x4plus x4; options parsed from argv may replace them.
    const Outcome outcome = run(c.options, in_, out_, "realesrgan-x4plus", 4);
    EXPECT_EQ(outcome.result, c.result) << c.name;
    EXPECT_EQ(outcome.out, c.out_text) << c.name;
    EXPECT_EQ(outcome.err, c.err_text) << c.name;
  }
}

// Tiles follow the GPU's whole budget, in folder mode too; processing
// threads are capped at the GPU's compute queues.
TEST_F(RealEsrganMain, TilesAndThreadsFollowTheDevice) {
  // The folder cases read the one image in dir_/in and write it to dir_/out.
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "out");
  ASSERT_TRUE(cv::imwrite((dir_ / "in" / "a.png").string(), picture_));
  struct Case {
    std::uint32_t budget;
    bool folders;
    std::vector<std::string> options;
    std::vector<int> tiles;
  };
  // Traced from the cases: a budget over 1900 gives tile 200, 551..1900 gives 100, 191..550 gives
  // 64, and 190 gives 32. Folder mode gives the same sizes (600 and 551 both give 100). With -g
  // 0,1 -t 0,48, gpu 0 is automatic at 100 and gpu 1 keeps the explicit 48.
  const Case cases[] = {
      {1901, false, {}, {200}}, {1900, false, {}, {100}}, {600, false, {}, {100}},
      {600, true, {}, {100}},   {551, true, {}, {100}},   {550, false, {}, {64}},
      {191, false, {}, {64}},   {190, false, {}, {32}},   {600, true, {"-g", "0,1", "-t", "0,48"}, {100, 48}},
  };
  // Two GPUs, so "-g 0,1" is valid; every other case uses gpu 0 only.
  devices_.gpus = 2;
  for (const Case& c : cases) {
    devices_.budget_mb = c.budget;
    runners_.requests.clear();
    const std::string name =
        std::to_string(c.budget) + (c.folders ? " folders " : " files ") + testing::PrintToString(c.options);
    const Outcome outcome = run(c.options, c.folders ? (dir_ / "in").string() : in_,
                                c.folders ? (dir_ / "out").string() : out_, "realesr-animevideov3", 2);
    EXPECT_EQ(outcome.result, 0) << name << outcome.err;
    // each() collects one field from every recorded request, in order, giving one tile size per
    // device.
    EXPECT_EQ(runners_.each(&RunnerRequest::tilesize), c.tiles) << name;
  }
}

// The CPU (-1, the default where the only Vulkan devices are software
// rasterisers): one processing thread, jobs_proc as the runner's threads up
// to the CPU count, tile 200 when automatic.
TEST_F(RealEsrganMain, TheCpuRunsOneProcessingThreadOnItsJobsThreads) {
  // Six CPUs cap the CPU runner's thread count.
  devices_.cpus = 6;
  struct Case {
    std::vector<int> gpuid;
    std::vector<std::string> options;
    std::vector<int> threads, tiles;
  };
  // Default proc jobs 2 gives 2 threads; 9 is capped at 6; with 4 jobs, -t 64 is kept over the
  // automatic 200. The empty gpuid lets "-g 0,-1" pick the devices: gpu 0 runs 1 thread with tile
  // 100, and the CPU takes the second proc value, 3, with tile 200.
  const Case cases[] = {
      {{-1}, {}, {2}, {200}},
      {{-1}, {"-j", "1:9:2"}, {6}, {200}},
      {{-1}, {"-j", "1:4:2", "-t", "64"}, {4}, {64}},
      {{}, {"-g", "0,-1", "-j", "1:2,3:2"}, {1, 3}, {100, 200}},
  };
  // A default of -1 makes the CPU the device chosen automatically.
  devices_.default_gpu = -1;
  for (const Case& c : cases) {
    runners_.requests.clear();
    const std::string name = testing::PrintToString(c.gpuid) + " " + testing::PrintToString(c.options);
    const Outcome outcome = run(c.options, in_, out_, "realesr-animevideov3", 2, c.gpuid);
    EXPECT_EQ(outcome.result, 0) << name << outcome.err;
    EXPECT_EQ(runners_.each(&RunnerRequest::num_threads), c.threads) << name;
    EXPECT_EQ(runners_.each(&RunnerRequest::tilesize), c.tiles) << name;
  }
}

TEST(RealEsrganPlan, ProcessingThreadsStayWithinTheComputeQueues) {
  test::FakeDevices devices;
  devices.gpus = 3;
  devices.compute_queues = 4;
  // settledSettings gives the gpu ids and their proc thread counts. With 4 compute queues, 2 and 4
  // pass through and 9 is cut to 4.
  const UpscaleSettings settings = test::settledSettings({0, 1, 2}, {2, 4, 9});
  std::vector<int> threads;
  for (const DeviceEntry& entry : plan_realesrgan_entries(settings, devices)) threads.push_back(entry.proc_threads);
  EXPECT_EQ(threads, (std::vector<int>{2, 4, 4}));
}

// Runs against the real lavapipe driver, not the configured devices.
class RealEsrganOnLavapipe : public test::SingleDriverTest<test::kLavapipeDriver> {};

// lavapipe: one compute queue, a 1536 MB budget; a software rasteriser, so
// the default device is the CPU.
TEST_F(RealEsrganOnLavapipe, OneProcessingThreadAndTile100) {
  EXPECT_EQ(runtime_devices().default_gpu_index(), -1);
  const UpscaleSettings settings = test::settledSettings({0}, {2});
  // Device 0 is planned explicitly, though the CPU is the default. One compute queue cuts 2 proc
  // threads to 1, and the 1536 MB budget falls in the 551..1900 band, giving tile 100.
  const std::vector<DeviceEntry> entries = plan_realesrgan_entries(settings, runtime_devices());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].proc_threads, 1);
  EXPECT_EQ(entries[0].tilesize, 100);
}

}  // namespace
}  // namespace zenko
