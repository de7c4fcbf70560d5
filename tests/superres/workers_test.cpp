/*
 * Runs the Cugan and Esrgan load, process and save workers on real files in temporary folders.
 * Runners enlarge, pass through, fail or throw, and each test checks the written images, the
 * messages on stdout and stderr, and that both global queues end empty. Other tests drive pieces
 * alone: the loader by itself, a loader under an address-space limit in a forked child,
 * WorkerThread with a throwing entry, and the save queue's bound with the test acting as a slow
 * saver.
 */
#include "superres/workers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "superres/task_queues.h"
#include "superres/worker_thread.h"
#include "tests/superres/gif_writer.h"
#include "tests/superres/nearest_runner.h"
#include "tests/superres/test_images.h"
#include "tests/host/ipc/forked_child.h"
#include "tests/superres/worker_pipeline.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

// The process's address space, from /proc.
std::size_t virtualBytes() {
  // Scans whitespace-separated words for "VmSize:" and reads the next number in kB, returning 0 if
  // the field never appears.
  std::ifstream status("/proc/self/status");
  for (std::string word; status >> word;) {
    if (word == "VmSize:") {
      std::size_t kb = 0;
      status >> kb;
      return kb * 1024;
    }
  }
  return 0;
}

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;
namespace fs = std::filesystem;
using test::enlarged;
using test::identical;
using test::kCugan;
using test::kEsrgan;
using test::NearestRunner;
using test::randomImage;
using test::runPipeline;
using test::Upscaler;

// Hands the input back as the output, sharing its pixels.
class PassThroughRunner : public UpscaleRunner {
 public:
  int process(const nn::Mat& in, nn::Mat& out) const override {
    out = in;
    return 0;
  }
};

// Reports failure for every image, so no saver should ever write output.
class FailingRunner : public UpscaleRunner {
 public:
  int process(const nn::Mat&, nn::Mat&) const override { return -1; }
};

// What a runner's allocation may do when memory runs out.
class ThrowingRunner : public UpscaleRunner {
 public:
  int process(const nn::Mat&, nn::Mat&) const override { throw std::bad_alloc(); }
};

// Threads finish in no fixed order, so captured lines are sorted before comparing with a sorted
// expectation.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class UpscaleWorkers : public testing::TestWithParam<Upscaler> {
 protected:
  // The queues are globals shared by every test, so a leftover task would leak into the next one.
  void TearDown() override {
    EXPECT_EQ(GetParam().proc_queue->size(), 0u);
    EXPECT_EQ(GetParam().save_queue->size(), 0u);
  }
};

TEST_P(UpscaleWorkers, WriteEveryImageEnlargedAndSayWhenVerbose) {
  const Upscaler& u = GetParam();
  test::TempDir dir;
  LoaderArgs load{2, {}, {}};
  std::vector<cv::Mat> images;
  std::vector<std::string> done;
  for (int i = 0; i < 6; ++i) {
    // Sizes grow from 5x4 to 10x9, so each output can be matched only with its own input.
    images.push_back(randomImage(5 + i, 4 + i, 3));
    const std::string in = (dir / ("in" + std::to_string(i) + ".png")).string();
    ASSERT_TRUE(cv::imwrite(in, images.back()));
    load.input_files.push_back(in);
    // Odd outputs use upper-case ".PNG" and even ones ".webp", covering both an upper-case
    // spelling and a second format.
    load.output_files.push_back((dir / ("out" + std::to_string(i) + (i % 2 ? ".PNG" : ".webp"))).string());
    done.push_back(in + " -> " + load.output_files.back() + " done");
  }
  std::sort(done.begin(), done.end());

  const NearestRunner runner;
  CaptureStdout();
  CaptureStderr();
  // Verbose level 1 makes each saver report one "done" line per image.
  runPipeline(u, runner, load, 1);
  const std::string out = GetCapturedStdout();
  const std::string err = GetCapturedStderr();
  // Verbose lines go to one stream, chosen by verbose_on_stderr, and the other stream must stay
  // empty.
  EXPECT_EQ(sortedLines(u.verbose_on_stderr ? err : out), done);
  EXPECT_EQ(u.verbose_on_stderr ? out : err, "");
  // IMREAD_UNCHANGED keeps the written channels, so the match also checks that three channels
  // stayed three.
  for (size_t i = 0; i < images.size(); ++i)
    EXPECT_TRUE(identical(cv::imread(load.output_files[i], cv::IMREAD_UNCHANGED), enlarged(images[i], 2)))
        << load.output_files[i];
}

TEST_P(UpscaleWorkers, ReportEachFailingImageAndGoOn) {
  const Upscaler& u = GetParam();
  test::TempDir dir;
  test::writeFile(dir / "empty.png", "");
  test::writeFile(dir / "text.png", "no image here");
  test::GifSpec gif;
  gif.width = 3;
  gif.height = 2;
  gif.palette = {{0, 0, 0}, {255, 255, 255}};
  gif.indexes = {0, 1, 0, 1, 1, 0};
  // Palette index 1, white, is transparent, so the decoded GIF has alpha.
  gif.transparent = 1;
  test::writeGif(dir / "clear.gif", gif);
  const cv::Mat good = randomImage(4, 3, 3);
  ASSERT_TRUE(cv::imwrite((dir / "good.png").string(), good));

  const auto path = [&](const char* name) { return (dir / name).string(); };
  // Inputs pair with outputs by position: three undecodable inputs, a GIF with alpha sent to a
  // .jpg, and a good PNG sent to a .tif.
  const LoaderArgs load{2,
                        {path("empty.png"), path("text.png"), path("missing.png"), path("clear.gif"), path("good.png")},
                        {path("o1.png"), path("o2.png"), path("o3.png"), path("x.jpg"), path("y.tif")}};
  const NearestRunner runner;
  CaptureStderr();
  runPipeline(u, runner, load);
  const std::string err = GetCapturedStderr();
  // A decode failure for empty, text and missing files, an encode failure for the .tif, and a
  // redirect note for alpha headed to .jpg.
  const std::vector<std::string> lines = {
      "decode image " + path("empty.png") + " failed",
      "decode image " + path("missing.png") + " failed",
      "decode image " + path("text.png") + " failed",
      "encode image " + path("y.tif") + " failed",
      "image " + path("clear.gif") + " has alpha channel ! " + path("clear.gif") + " will output " + path("x.jpg.png"),
  };
  EXPECT_EQ(sortedLines(err), lines);

  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(dir.path())) written.push_back(entry.path().filename());
  std::sort(written.begin(), written.end());
  // Only the redirected x.jpg.png is new: failed decodes and the failed .tif encode leave no file
  // behind.
  EXPECT_EQ(written, (std::vector<std::string>{"clear.gif", "empty.png", "good.png", "text.png", "x.jpg.png"}));
  const cv::Mat rgba = cv::imread(path("x.jpg.png"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(rgba.type(), CV_8UC4);
  // 3x2 enlarged by 2 gives 6x4, with four channels kept for the alpha.
  ASSERT_EQ(rgba.size(), cv::Size(6, 4));
  EXPECT_EQ(rgba.at<cv::Vec4b>(0, 0), cv::Vec4b(0, 0, 0, 255));
  // Column 2 of row 0 comes from source column 1, index 1: white with alpha 0, while (0,0) is
  // index 0, opaque black.
  EXPECT_EQ(rgba.at<cv::Vec4b>(0, 2), cv::Vec4b(255, 255, 255, 0));
}

TEST_P(UpscaleWorkers, WriteNothingForAFailingOrThrowingRunner) {
  const Upscaler& u = GetParam();
  const FailingRunner failing;
  const ThrowingRunner throwing;
  // A runner that returns -1 and one that throws must be reported the same way.
  for (const UpscaleRunner* runner :
       {static_cast<const UpscaleRunner*>(&failing), static_cast<const UpscaleRunner*>(&throwing)}) {
    test::TempDir dir;
    LoaderArgs load{2, {}, {}};
    std::string expected;
    for (const char* name : {"a.png", "b.png"}) {
      ASSERT_TRUE(cv::imwrite((dir / name).string(), randomImage(3, 3, 3)));
      load.input_files.push_back((dir / name).string());
      load.output_files.push_back((dir / name).string() + ".out.png");
      // Verbose is on, yet only failure lines are expected: no "done" line for images never
      // processed.
      expected += "process image " + load.input_files.back() + " failed\n";
    }
    CaptureStderr();
    // One processing thread and one saver keep the failure lines in input order, so the capture is
    // compared unsorted.
    runPipeline(u, *runner, load, 1, 1, 1);
    EXPECT_EQ(GetCapturedStderr(), expected);
    for (const std::string& out : load.output_files) EXPECT_FALSE(fs::exists(out)) << out;
  }
}

// The output shares the input's pixels, which must outlive the write (and
// be freed once, which the sanitizer build checks).
TEST_P(UpscaleWorkers, WriteAnOutputThatSharesTheInput) {
  const Upscaler& u = GetParam();
  test::TempDir dir;
  LoaderArgs load{1, {}, {}};
  std::vector<cv::Mat> images;
  for (int i = 0; i < 4; ++i) {
    images.push_back(randomImage(16, 16, 3));
    load.input_files.push_back((dir / ("in" + std::to_string(i) + ".png")).string());
    load.output_files.push_back((dir / ("out" + std::to_string(i) + ".png")).string());
    ASSERT_TRUE(cv::imwrite(load.input_files.back(), images.back()));
  }
  const PassThroughRunner runner;
  runPipeline(u, runner, load);
  for (size_t i = 0; i < images.size(); ++i)
    EXPECT_TRUE(identical(cv::imread(load.output_files[i], cv::IMREAD_UNCHANGED), images[i]));
}

// Tasks waiting for a processing thread hold their input only.
TEST_P(UpscaleWorkers, QueueTasksWithoutTheirOutput) {
  const Upscaler& u = GetParam();
  test::TempDir dir;
  LoaderArgs load{4, {}, {}};
  for (int i = 0; i < 3; ++i) {
    load.input_files.push_back((dir / ("in" + std::to_string(i) + ".png")).string());
    load.output_files.push_back((dir / ("out" + std::to_string(i) + ".png")).string());
    ASSERT_TRUE(cv::imwrite(load.input_files.back(), randomImage(40, 30, 3)));
  }
  // Only the loader runs, so every task it loads stays in the processing queue.
  WorkerThread loader(u.load, &load);
  loader.join();
  // All three fit without a consumer, so the loader never blocks here.
  ASSERT_EQ(u.proc_queue->size(), 3u);
  for (int i = 0; i < 3; ++i) {
    UpscaleTask task = u.proc_queue->get();
    EXPECT_EQ(task.in_image.w, 40) << i;
    EXPECT_TRUE(task.out_image.empty()) << i;
    // No processor takes these tasks, so the test releases each input buffer itself.
    std::free(task.in_image.data);
  }
}

// The loader of a process short of memory: a picture whose bytes cannot be
// had fails alone, the next one is written.
TEST(UpscaleLoader, AFileThatCannotBeHeldFailsItsImageNotTheProcess) {
#ifdef __SANITIZE_ADDRESS__
  // The skip must come before anything is created or forked.
  GTEST_SKIP() << "the sanitizer runtime cannot run under an address-space limit";
#endif
  test::TempDir dir;
  const cv::Mat good = randomImage(4, 3, 3);
  ASSERT_TRUE(cv::imwrite((dir / "good.png").string(), good));
  // A small picture in a file of 1 GiB (sparse): within the bounds, beyond
  // what the child may allocate.
  ASSERT_TRUE(cv::imwrite((dir / "big.png").string(), good));
  // Extends the file with a hole to 1 GiB; the PNG data at its start is unchanged.
  fs::resize_file(dir / "big.png", std::uintmax_t(1) << 30);
  const auto path = [&](const char* name) { return (dir / name).string(); };
  const LoaderArgs load{2, {path("big.png"), path("good.png")}, {path("big-out.png"), path("good-out.png")}};

  test::ForkedChild child([&](test::ForkedChild& self) {
    // The soft limit allows current use plus 512 MiB, too little to hold the 1 GiB file, while the
    // hard limit stays unlimited.
    const rlimit limit{std::uint64_t(virtualBytes()) + (std::uint64_t(512) << 20), RLIM_INFINITY};
    // A distinct exit code separates a refused limit from a failed pipeline.
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    const NearestRunner runner;
    runPipeline(kCugan, runner, load);
    // 'Y' means only the good image was written: the oversized one failed alone and the run went
    // on.
    self.tell(fs::exists(path("good-out.png")) && !fs::exists(path("big-out.png")) ? 'Y' : 'N');
    return 0;
  });
  EXPECT_EQ(child.awaitMessage(60000), 'Y');
  EXPECT_EQ(child.wait(), 0);
}

TEST(WorkerThread, AnEntryThatThrowsFailsItsThreadNotTheProcess) {
  static constexpr int kArgs = 0;
  WorkerThread throwing(
      +[](const int*) -> int { throw std::bad_alloc(); }, &kArgs);
  WorkerThread returning(
      +[](const int*) { return 0; }, &kArgs);
  throwing.join();
  returning.join();
  // The exception ends only its own thread, which failed() then reports, and the other thread
  // returns normally.
  EXPECT_TRUE(throwing.failed());
  EXPECT_FALSE(returning.failed());
}

// Each instance is named after the upscaler, as PrintTo does for its messages.
INSTANTIATE_TEST_SUITE_P(Both, UpscaleWorkers, testing::Values(kCugan, kEsrgan),
                         [](const testing::TestParamInfo<Upscaler>& info) { return info.param.name; });

// The test is the one slow saver: the processing threads must wait on the
// full save queue rather than grow it.
TEST(UpscaleWorkersQueue, HoldsAtMostEightTasksForASlowSaver) {
  test::TempDir dir;
  LoaderArgs load{2, {}, {}};
  const std::string image = (dir / "a.png").string();
  ASSERT_TRUE(cv::imwrite(image, randomImage(4, 4, 3)));
  for (int i = 0; i < 20; ++i) {
    load.input_files.push_back(image);
    load.output_files.push_back((dir / ("out" + std::to_string(i) + ".png")).string());
  }
  const NearestRunner runner;
  // No saver threads start; the test drains the save queue itself, slowly.
  const ProcessorArgs proc{&runner};
  WorkerThread loader(cugan_load_worker, &load);
  std::vector<std::unique_ptr<WorkerThread>> procs;
  for (int i = 0; i < 2; ++i) procs.push_back(std::make_unique<WorkerThread>(cugan_proc_worker, &proc));

  // 8 saved, 8 waiting to be processed, 2 in the processing threads' hands.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits up to 60 s for both queues to fill, polling every 5 ms.
  while ((cugan_save_queue.size() < 8 || cugan_proc_queue.size() < 8) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Exactly 8 means that processing threads with results are held back by the full queue, not
  // adding to it.
  ASSERT_EQ(cugan_save_queue.size(), 8u);
  EXPECT_EQ(cugan_proc_queue.size(), 8u);

  std::vector<int> ids;
  for (int i = 0; i < 20; ++i) {
    // The short pause lets blocked processors refill the queue before each check, so the bound is
    // tested under pressure.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_LE(cugan_save_queue.size(), 8u);
    UpscaleTask task = cugan_save_queue.get();
    ids.push_back(task.id);
    // A 4-wide input comes out 8 wide.
    EXPECT_EQ(task.out_image.w, 8);
    std::free(task.in_image.data);
  }
  // The loader can finish only after the processors drained its queue, which needed the saves
  // taken above.
  loader.join();
  // One empty task per processing thread ends them, as runPipeline does.
  for (int i = 0; i < 2; ++i) cugan_proc_queue.put(UpscaleTask{});
  procs.clear();
  std::sort(ids.begin(), ids.end());
  // After sorting, the ids must be 0 to 19 each once: no task lost or duplicated under
  // back-pressure.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ids[static_cast<size_t>(i)], i);
  EXPECT_EQ(cugan_save_queue.size(), 0u);
}

}  // namespace
}  // namespace zenko
