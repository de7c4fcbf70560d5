// The Real-CUGAN driver's settings, checks, format, network and tile
// choices, on stand-in devices and runners.
#include "superres/realcugan/realcugan_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "superres/task_queues.h"
#include "tests/superres/driver_fixture.h"
#include "tests/superres/test_images.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::Argv;
using test::Outcome;

// The fields come out in a fixed order, which the expected strings below spell out. Comparing
// whole lines shows every field that differs in a single failure message.
std::string describe(const RunnerRequest& r) {
  return "gpu " + std::to_string(r.gpuid) + " tta " + std::to_string(r.tta_mode) + " threads " +
         std::to_string(r.num_threads) + " net " + std::to_string(r.uniqueid) + " noise " + std::to_string(r.noise) +
         " scale " + std::to_string(r.scale) + " tile " + std::to_string(r.tilesize) + " pad " +
         std::to_string(r.prepadding) + " gap " + std::to_string(r.syncgap);
}

std::vector<std::string> describe(const std::vector<RunnerRequest>& requests) {
  std::vector<std::string> lines;
  for (const RunnerRequest& r : requests) lines.push_back(describe(r));
  return lines;
}

// This is the exact stdout expected for -h, an unknown letter, an option left without its value,
// or a missing output path.
const std::string kUsage =
    "Usage: realcugan-ncnn-vulkan -i infile -o outfile [options]...\n\n"
    "  -h                   show this help\n"
    "  -v                   verbose output\n"
    "  -i input-path        input image path (jpg/png/webp) or directory\n"
    "  -o output-path       output image path (jpg/png/webp) or directory\n"
    "  -n noise-level       denoise level (-1/0/1/2/3, default=-1)\n"
    "  -s scale             upscale ratio (1/2/3/4, default=2)\n"
    "  -t tile-size         tile size (>=32/0=auto, default=0) can be 0,0,0 for multi-gpu\n"
    "  -c syncgap-mode      sync gap mode (0/1/2/3, default=3)\n"
    "  -m model-path        realcugan model path (default=models-se)\n"
    "  -g gpu-id            gpu device to use (-1=cpu, default=auto) can be 0,1,2 for multi-gpu\n"
    "  -j load:proc:save    thread count for load/proc/save (default=1:2:2) can be 1:2,2,2:2 for multi-gpu\n"
    "  -x                   enable tta mode\n"
    "  -f format            output image format (jpg/png/webp, default=ext/png)\n";

// SetUp writes a minimal model pack and a 6x5 three-channel input. TearDown checks that the shared
// processing and save queues are empty, so tasks left by one run cannot reach the next.
class RealCuganMain : public testing::Test {
 protected:
  void SetUp() override {
    test::writeMinimalPack(pack_);
    ASSERT_TRUE(cv::imwrite(in_, test::randomImage(6, 5, 3)));
  }
  void TearDown() override {
    EXPECT_EQ(cugan_proc_queue.size(), 0u);
    EXPECT_EQ(cugan_save_queue.size(), 0u);
  }

  // The driver as the engine calls it, plus `options`.
  Outcome run(const std::vector<std::string>& options, const std::string& in, const std::string& out, int noise,
              int scale, std::vector<int> gpuid) {
    const Argv args(options);
    return test::captured([&] {
      return realcugan_main(args.argc(), args.argv(), pack_, gpuid, in, out, noise, scale, 0,
                            UpscaleSeams{devices_, runners_.factory()});
    });
  }

  test::TempDir dir_;
  const std::string pack_ = (dir_ / "cugan.pack").string();
  const std::string in_ = (dir_ / "in.png").string();
  const std::string out_ = (dir_ / "out.png").string();
  test::FakeDevices devices_;
  test::RunnerRecorder runners_;
};

TEST_F(RealCuganMain, OptionsOverrideTheArgumentsAndAreCheckedInOrder) {
  const std::string in = in_, out = out_;
  // 1536 MB at scale 2: tile 400.
  const std::string plain = "gpu 0 tta 0 threads 1 net 22 noise 0 scale 2 tile 400 pad 18 gap 3";
  // `result` is the expected return value. `out_text` and `err_text` are the captured stdout and
  // stderr. `runners` holds one described request per device entry, in entry order.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string in, out;  // the arguments
    int result;
    std::string out_text, err_text;
    std::vector<std::string> runners;
  };
  // Empty `in`/`out` arguments are filled by -i/-o. "-ifoo" shows that only the letter after '-'
  // counts and the next word is the value. A bare word stops parsing, so the later -o and -z are
  // never read and the `out` argument stands. With noise and scale both bad, only the noise error
  // appears. "every setting" picks network 23 with padding 14.
  const Case cases[] = {
      {"defaults", {"-i", in, "-o", out}, "", "", 0, "", "", {plain}},
      {"one entry per device", {"-j", "1:2,2,2:2", "-g", "0,0,0"}, in, out, 0, "", "", {plain, plain, plain}},
      {"proc counts for other devices",
       {"-j", "1:2,2,2:2", "-g", "0"},
       in,
       out,
       -1,
       "",
       "invalid jobs_proc thread count argument\n",
       {}},
      {"small tile", {"-t", "16"}, in, out, -1, "", "invalid tilesize argument\n", {}},
      {"tile per device", {"-t", "0,0"}, in, out, -1, "", "invalid tilesize argument\n", {}},
      {"the rest of an option is ignored", {"-ifoo", in, "-o", out}, "", "", 0, "", "", {plain}},
      {"no value left", {"-i", in, "-o"}, "", "", -1, kUsage, "", {}},
      {"unknown letter", {"-z"}, in, out, -1, kUsage, "", {}},
      {"help", {"-h"}, in, out, -1, kUsage, "", {}},
      {"no output path", {"-i", in}, "", "", -1, kUsage, "", {}},
      {"parsing stops at a non-option", {"-i", in, "stop", "-o", "bad.bmp", "-z"}, "", out, 0, "", "", {plain}},
      {"noise before scale", {"-n", "9", "-s", "9"}, in, out, -1, "", "invalid noise argument\n", {}},
      {"scale", {"-s", "5"}, in, out, -1, "", "invalid scale argument\n", {}},
      {"syncgap", {"-c", "4"}, in, out, -1, "", "invalid syncgap argument\n", {}},
      {"syncgap before tile size", {"-c", "-1", "-t", "16"}, in, out, -1, "", "invalid syncgap argument\n", {}},
      {"load threads", {"-j", "0:2:2"}, in, out, -1, "", "invalid thread count argument\n", {}},
      {"save threads", {"-j", "1:2:0"}, in, out, -1, "", "invalid thread count argument\n", {}},
      {"load only", {"-j", "3"}, in, out, 0, "", "", {plain}},
      {"gpu out of range", {"-g", "1"}, in, out, -1, "", "invalid gpu device\n", {}},
      {"below the cpu", {"-g", "-2"}, in, out, -1, "", "invalid gpu device\n", {}},
      {"every setting",
       {"-x", "-c", "0", "-n", "3", "-s", "3", "-t", "64", "-v"},
       in,
       out,
       0,
       in + " -> " + out + " done\n",
       "",
       {"gpu 0 tta 1 threads 1 net 23 noise 3 scale 3 tile 64 pad 14 gap 0"}},
  };
  // Clearing the recorder and removing the output makes each check below reflect only the current
  // case.
  for (const Case& c : cases) {
    runners_.requests.clear();
    fs::remove(out_);
    // An empty gpu list leaves the choice to the driver, which the plain line records as gpu 0.
    const Outcome outcome = run(c.options, c.in, c.out, 0, 2, {});
    EXPECT_EQ(outcome.result, c.result) << c.name;
    EXPECT_EQ(outcome.out, c.out_text) << c.name;
    EXPECT_EQ(outcome.err, c.err_text) << c.name;
    EXPECT_EQ(describe(runners_.requests), c.runners) << c.name;
    // The output exists exactly when the run returned 0; every refused case writes nothing.
    EXPECT_EQ(fs::exists(out_), c.result == 0) << c.name;
  }
}

TEST_F(RealCuganMain, OutputFormatFollowsTheOutputName) {
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::string output;
    std::vector<std::string> options;
    std::string err;
    std::string magic;  // the first bytes of the written file
  };
  // ".png" and ".PNG" are accepted, but the mixed-case ".Png" is refused. For "out.jpeg", "-f png"
  // does not win: the extension decides and JPEG bytes are written. "folder" is a directory
  // output, and there the -f value is checked and "gif" refused.
  const Case cases[] = {
      {"out.png", {}, "", "\x89PNG"},
      {"out.PNG", {}, "", "\x89PNG"},
      {"out.jpeg", {"-f", "png"}, "", "\xFF\xD8\xFF"},
      {"out.webp", {}, "", "RIFF"},
      {"out.Png", {}, "invalid outputpath extension type\n", ""},
      {"out.bmp", {}, "invalid outputpath extension type\n", ""},
      {"outdir", {}, "invalid outputpath extension type\n", ""},
      {"folder", {"-f", "gif", "-i", dir_ / "folder"}, "invalid format argument\n", ""},
  };
  for (const Case& c : cases) {
    const std::string output = (dir_ / c.output).string();
    const Outcome outcome = run(c.options, in_, output, 0, 2, {0});
    // An empty `magic` marks a refused case, which must return -1. Every other case must return 0.
    EXPECT_EQ(outcome.result, c.magic.empty() ? -1 : 0) << c.output;
    EXPECT_EQ(outcome.err, c.err) << c.output;
    if (!c.magic.empty()) {
      // The prefix checked is the PNG signature, the JPEG start-of-image marker, or the RIFF
      // container header that WebP uses.
      EXPECT_EQ(test::readText(output).substr(0, c.magic.size()), c.magic) << c.output;
    }
  }
}

TEST_F(RealCuganMain, NoiseAndScaleChooseTheNetwork) {
  // Only these four (noise, scale) pairs have a network. Every other pair, including any with
  // noise -1 or 1, must be refused before a runner is requested.
  const std::map<std::pair<int, int>, int> kNetworks = {{{0, 2}, 22}, {{0, 3}, 24}, {{3, 2}, 21}, {{3, 3}, 23}};
  for (int noise = -1; noise <= 3; ++noise) {
    for (int scale = 1; scale <= 4; ++scale) {
      const auto network = kNetworks.find({noise, scale});
      const int expected = network == kNetworks.end() ? 0 : network->second;
      runners_.requests.clear();
      const Outcome outcome = run({}, in_, out_, noise, scale, {0});
      const std::string name = "noise " + std::to_string(noise) + " scale " + std::to_string(scale);
      // A refusal prints nothing on either stream.
      EXPECT_EQ(outcome.out + outcome.err, "") << name;
      if (expected == 0) {  // refused
        EXPECT_EQ(outcome.result, -1) << name;
        EXPECT_TRUE(runners_.requests.empty()) << name;
        continue;
      }
      EXPECT_EQ(outcome.result, 0) << name;
      ASSERT_EQ(runners_.requests.size(), 1u) << name;
      EXPECT_EQ(runners_.requests[0].uniqueid, expected) << name;
      // The padding follows the scale alone: 18 at scale 2, 14 at scale 3, whatever the noise.
      EXPECT_EQ(runners_.requests[0].prepadding, scale == 2 ? 18 : 14) << name;
    }
  }
}

// Tiles from the budget; in folder mode a GPU's budget is shared by all
// processing threads on it; the CPU gets 400 and threads up to its count.
TEST_F(RealCuganMain, AutomaticTilesFollowTheBudget) {
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "out");
  ASSERT_TRUE(cv::imwrite((dir_ / "in" / "a.png").string(), test::randomImage(4, 4, 3)));
  struct Case {
    std::uint32_t budget;
    int scale;
    std::vector<std::string> options;
    bool folders;
    std::vector<int> tiles;
    std::vector<int> threads;
  };
  // Budgets sit just above and at each step. At scale 2, 1301 MB gives tile 400 and 1300 gives
  // 300; at scale 3 the step to 400 is 3300. In folder mode, two "-g 0,0" entries with two
  // processing threads each share device 0: 5204 / 4 = 1301 gives 400. The CPU entry asks for 9
  // threads, gets 3, and takes tile 400. An explicit -t 64 is used as given.
  const Case cases[] = {
      {1301, 2, {}, false, {400}, {1}},
      {1300, 2, {}, false, {300}, {1}},
      {801, 2, {}, false, {300}, {1}},
      {800, 2, {}, false, {200}, {1}},
      {401, 2, {}, false, {200}, {1}},
      {201, 2, {}, false, {100}, {1}},
      {200, 2, {}, false, {32}, {1}},
      {3301, 3, {}, false, {400}, {1}},
      {3300, 3, {}, false, {300}, {1}},
      {1900, 3, {}, false, {200}, {1}},
      {950, 3, {}, false, {100}, {1}},
      {321, 3, {}, false, {100}, {1}},
      {320, 3, {}, false, {32}, {1}},
      {1536, 2, {}, true, {200}, {1}},                                       // / 2 threads = 768
      {5204, 2, {"-g", "0,0"}, true, {400, 400}, {1, 1}},                    // / 4 = 1301
      {5200, 2, {"-g", "0,0"}, true, {300, 300}, {1, 1}},                    // / 4 = 1300
      {5200, 2, {"-g", "0,0"}, false, {400, 400}, {1, 1}},                   // undivided in file mode
      {5200, 2, {"-g", "16,16"}, true, {300, 300}, {1, 1}},                  // the 17th device
      {2000, 2, {"-g", "-1,0", "-j", "1:9,2:2"}, true, {400, 300}, {3, 1}},  // 2000 / 2
      {5200, 2, {"-g", "0", "-t", "64"}, true, {64}, {1}},
  };
  // Seventeen GPUs put "-g 16,16" in range. Three CPUs cap the CPU entry's threads.
  devices_.gpus = 17;
  devices_.cpus = 3;
  for (const Case& c : cases) {
    devices_.budget_mb = c.budget;
    runners_.requests.clear();
    const std::string in = c.folders ? (dir_ / "in").string() : in_;
    const std::string out = c.folders ? (dir_ / "out").string() : out_;
    const std::string name = std::to_string(c.budget) + (c.folders ? " folders" : " files") + " scale " +
                             std::to_string(c.scale) + " " + testing::PrintToString(c.options);
    // The `{0}` argument is replaced whenever a case passes its own -g.
    const Outcome outcome = run(c.options, in, out, 0, c.scale, {0});
    EXPECT_EQ(outcome.result, 0) << name << outcome.err;
    // `each` gathers one field from every recorded request, in the order of the device entries.
    EXPECT_EQ(runners_.each(&RunnerRequest::tilesize), c.tiles) << name;
    EXPECT_EQ(runners_.each(&RunnerRequest::num_threads), c.threads) << name;
  }
}

// GPU processing threads are not capped by the device's compute queues.
TEST(RealCuganPlan, OneThreadOnTheCpuAndEveryAskedThreadOnAGpu) {
  test::FakeDevices devices;
  devices.cpus = 2;
  devices.compute_queues = 1;
  // Two entries are requested, the CPU (-1) and device 0, each asking for 5 processing threads.
  UpscaleSettings settings = test::settledSettings({-1, 0}, {5, 5});
  std::vector<std::pair<int, int>> threads;  // processing, runner
  for (const DeviceEntry& entry : plan_realcugan_entries(settings, false, devices))
    threads.emplace_back(entry.proc_threads, entry.runner_threads);
  // The CPU entry is cut to one processing thread, and its runner gets 2 threads, matching `cpus`
  // here. The GPU entry keeps all 5 threads despite a single compute queue, and its runner gets 1.
  EXPECT_EQ(threads, (std::vector<std::pair<int, int>>{{1, 2}, {5, 1}}));
}

}  // namespace
}  // namespace zenko
