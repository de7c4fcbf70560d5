// The angle classifier's and the recogniser's decisions on made-up network
// outputs, and the recogniser's keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iterator>
#include <utility>

#include <opencv2/core.hpp>

#include "ocr/engine/angle_net.h"
#include "ocr/engine/crnn_net.h"
#include "tests/host/ipc/forked_child.h"
#include "tests/support/temp_dir.h"
#include "tools/nn_fixture_writer.h"
#include "tools/ocr_fixture_nets.h"

namespace zenko {
namespace {

// One row per step: `score` at the step's class, 0.1 elsewhere.
std::vector<float> stepScores(const std::vector<std::pair<int, float>>& steps, int classes) {
  // Row-major with one row per step: step t's scores start at index t x classes.
  std::vector<float> scores(steps.size() * static_cast<size_t>(classes), 0.1f);
  for (size_t t = 0; t < steps.size(); ++t) scores[t * classes + steps[t].first] = steps[t].second;
  return scores;
}

TEST(DecodeScores, CollapsesRepeatsAndBlanks) {
  // Index 0 is the blank; five keys for six classes leave class 5 without a key.
  const std::vector<std::string> keys = {"#", "a", "b", "\xE4\xB8\xAD", " "};
  const struct {
    const char* what;
    std::vector<std::pair<int, float>> steps;
    std::string text;
    std::vector<float> charScores;
  } cases[] = {
      {"a repeated class is written once", {{1, 0.9f}, {1, 0.8f}, {1, 0.7f}}, "a", {0.9f}},
      {"a blank between equal classes writes both", {{1, 0.9f}, {0, 0.8f}, {1, 0.6f}}, "aa", {0.9f, 0.6f}},
      {"blanks alone write nothing", {{0, 0.9f}, {0, 0.9f}}, "", {}},
      {"classes in turn",
       {{0, 0.9f}, {2, 0.5f}, {2, 0.4f}, {3, 0.7f}, {4, 0.6f}, {1, 0.3f}},
       "b\xE4\xB8\xAD a",
       {0.5f, 0.7f, 0.6f, 0.3f}},
      {"a class beyond the keys is dropped but still separates", {{1, 0.9f}, {5, 0.8f}, {1, 0.7f}}, "aa", {0.9f, 0.7f}},
  };
  // Each run of one class keeps the score of its first step: class 2 at 0.5 and then 0.4 writes b
  // once, with 0.5.
  for (const auto& c : cases) {
    const std::vector<float> scores = stepScores(c.steps, 6);
    const LineResult line = decodeScores(scores.data(), static_cast<int>(c.steps.size()), 6, keys);
    EXPECT_EQ(line.text, c.text) << c.what;
    EXPECT_EQ(line.charScores, c.charScores) << c.what;
  }

  const float tie[] = {0.5f, 0.5f, 0.2f};
  // Classes 0 and 1 tie at 0.5; index 0 wins, and the blank writes nothing.
  EXPECT_EQ(decodeScores(tie, 1, 3, keys).text, "") << "the first of equal maxima wins";
  EXPECT_EQ(decodeScores(nullptr, 0, 3, keys).text, "") << "no steps";
}

TEST(SplitKeyLines, KeepsEveryLineWithoutItsEnd) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},  // no final line end
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"\n", {""}},
      {"", {}},
  };
  // Line ends are LF or CRLF; a final end adds no empty line, a lone end gives one empty line, and
  // empty text gives none.
  for (const auto& c : cases) EXPECT_EQ(splitKeyLines(c.text), c.lines);
}

TEST(AngleDecisions, ArgMaxStartsFromClassZeroWithScoreZero) {
  const struct {
    std::vector<float> scores;
    int index;
    float score;
  } cases[] = {
      {{-1.0f, -2.0f}, 0, 0.0f}, {{0.2f, 0.7f}, 1, 0.7f}, {{0.7f, 0.7f}, 0, 0.7f},
      {{-1.0f, 0.3f}, 1, 0.3f},  {{}, 0, 0.0f},
  };
  for (const auto& c : cases) {
    // The running best starts at index 0 with score 0 and moves only on a strictly greater score:
    // negatives alone leave 0 and 0, a tie at 0.7 stays at index 0, and no scores give 0 and 0.
    const AngleResult r = argMaxFromZero(c.scores.data(), static_cast<int>(c.scores.size()));
    EXPECT_EQ(r.index, c.index);
    EXPECT_EQ(r.score, c.score);
  }
}

TEST(AngleDecisions, MostAngleTurnsAllLinesTheWayHalfOrMorePoint) {
  const struct {
    std::vector<int> indexes;
    int all;
  } cases[] = {
      {{1, 0, 0, 1}, 1},                  // a tie turns every line
      {{0}, 0},                           // one upright line stays upright
      {{1}, 1},          {{1, 0, 0}, 0},  // 1 is less than 1.5
      {{1, 1, 0}, 1},
  };
  for (const auto& c : cases) {
    std::vector<AngleResult> results;
    for (int index : c.indexes) results.push_back({index, 0.25f, 1.5});
    // The count of lines at index 1 is compared with half the lines: in {1, 0, 0, 1}, two of four
    // is half and every line turns; in {1, 0, 0}, one is under 1.5 and all stay upright; only
    // indexes change.
    applyMostAngle(results);
    for (const AngleResult& r : results) {
      EXPECT_EQ(r.index, c.all) << testing::PrintToString(c.indexes);
      EXPECT_EQ(r.score, 0.25f) << "scores stay";
      EXPECT_EQ(r.time, 1.5) << "times stay";
    }
  }
  std::vector<AngleResult> none;
  // With no lines there is nothing to count or change.
  applyMostAngle(none);
  EXPECT_TRUE(none.empty());
}

TEST(AngleNet, SkipsWhatItIsNotToClassify) {
  AngleNet net;  // not loaded
  const std::vector<cv::Mat> images = {cv::Mat(10, 30, CV_8UC3, cv::Scalar::all(255)), cv::Mat()};
  // With the second argument false, every result is -1 with no score and no time, whatever the
  // third argument says, even though nothing is loaded.
  const std::vector<AngleResult> off = net.classifyAll(images, false, true).value();
  for (const AngleResult& r : off) {
    EXPECT_EQ(r.index, -1) << "angle step off, mostAngle has no effect";
    EXPECT_EQ(r.score, 0.0f);
    EXPECT_EQ(r.time, 0.0);
  }
  // Classifying on an unloaded net still succeeds: the missing output reads as upright with score
  // 0.
  const std::vector<AngleResult> results = net.classifyAll(images, true, false).value();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].index, 0) << "no network output: upright, score 0";
  EXPECT_EQ(results[0].score, 0.0f);
  EXPECT_EQ(results[1].index, 0) << "an empty line is not classified";
  EXPECT_EQ(results[1].time, 0.0);
  // An empty list gives an empty result.
  EXPECT_TRUE(net.classifyAll({}, true, true).value().empty());
}

// Lines of black and white columns through a classifier whose class 0 scores
// the mean of a window's first channel (white 1, black -1, the filling 0)
// and class 1 a constant 0.6.
TEST(AngleNet, ClassifiesWindowsOfTheLineAtItsOwnAspectRatio) {
  test::TempDir dir;
  tools::NetWriter net;
  net.layer("Input", "input", {}, {"input"}, {{0, 0}, {1, 0}, {2, 3}});
  net.layer("Pooling", "mean", {"input"}, {"mean"}, {{0, 1}, {4, 1}});
  net.layer("InnerProduct", "output", {"mean"}, {"output"}, {{0, 2}, {1, 1}, {2, 6}});
  // Class 0 puts weight 1 on the first channel's mean and 0 on the other two, class 1 puts weight
  // on nothing, and the biases 0 and 0.6 make class 1 a constant.
  net.weights({1, 0, 0, 0, 0, 0}).weights({0.0f, 0.6f}, tools::WeightStorage::Raw);
  ASSERT_TRUE(net.save(dir / "cls.param", dir / "cls.bin"));
  AngleNet angle;
  ASSERT_TRUE(angle.loadModel((dir / "cls").string()));

  // White, with the columns from `black` on black.
  const auto line = [](int rows, int cols, int black) {
    cv::Mat image(rows, cols, CV_8UC3, cv::Scalar::all(255));
    image.colRange(black, cols).setTo(cv::Scalar::all(0));
    return image;
  };
  static_assert(AngleNet::kMaxWindows == 4, "the long lines below hold five windows");
  // Windows are 192 columns: 144 white columns then filling give 144 / 192 = 0.75; 16 x 80 scaled
  // to 48 x 240 gives windows of 1 and 48 / 192 = 0.25, mean 0.625; 384 columns half black average
  // 1 and -1 to 0, under class 1's 0.6; in 864 columns the last of four windows, 672 to 864, is
  // half black, so (1 + 1 + 1 + 0) / 4 = 0.75.
  const struct {
    const char* what;
    cv::Mat image;
    int index;
    float score;
  } cases[] = {
      {"one window", line(48, 192, 192), 0, 1.0f},
      {"a short line is filled out with mid grey, not stretched", line(48, 144, 144), 0, 0.75f},
      {"scaled to height 48 with its aspect ratio kept: 240 columns, 1 and 0.25", line(16, 80, 80), 0, 0.625f},
      {"the scores of the windows are averaged", line(48, 384, 192), 1, 0.6f},
      {"a longer line: four full windows from its start to its end, the last half black", line(48, 864, 768), 0, 0.75f},
      {"a thin line far longer than high", line(1, 20000, 20000), 0, 1.0f},
  };
  std::vector<cv::Mat> images;
  for (const auto& c : cases) images.push_back(c.image);
  // All six lines go through one call and are classified each on its own.
  const std::vector<AngleResult> results = angle.classifyAll(images, true, false).value();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(results[i].index, cases[i].index) << cases[i].what;
    // White normalises to 1 within a rounding of 1 / 127.5.
    EXPECT_NEAR(results[i].score, cases[i].score, 1e-5f) << cases[i].what;
  }
}

TEST(AngleNet, AModelFileThatIsAFifoFailsTheLoadAtOnce) {
  test::TempDir dir;
  ASSERT_TRUE(tools::writeOcrFixtureModels(dir.path(), tools::OcrFixtureSize::Small));
  std::filesystem::remove(dir / "cls.param");
  // Opening a FIFO for reading blocks until a writer opens it, so a load that opened this file
  // would hang.
  ASSERT_EQ(mkfifo((dir / "cls.param").c_str(), 0600), 0);
  // In a child, so that an open waiting for a writer cannot hold up the test.
  test::ForkedChild loader([&](test::ForkedChild& self) {
    AngleNet net;
    self.tell(net.loadModel((dir / "cls").string()) ? 'Y' : 'N');
    return 0;
  });
  // Waits a bounded time for the child's answer; 'N' means the load refused the FIFO without
  // waiting on it.
  EXPECT_EQ(loader.awaitMessage(5000), 'N');
}

class CrnnKeys : public testing::Test {
 protected:
  // Each test gets fresh fixture models, with their keys.txt, in a directory of its own.
  void SetUp() override { ASSERT_TRUE(tools::writeOcrFixtureModels(dir_.path(), tools::OcrFixtureSize::Small)); }

  std::string rec() const { return (dir_ / "rec").string(); }
  std::string keysFile(const std::string& name, const std::string& text) const {
    test::writeFile(dir_ / name, text);
    return (dir_ / name).string();
  }

  test::TempDir dir_;
};

TEST_F(CrnnKeys, ASecondLoadReplacesTheKeys) {
  CrnnNet net;
  testing::internal::CaptureStdout();
  // x, y and z, with the added blank first and space last, make 5 keys.
  ASSERT_TRUE(net.loadModel(rec(), keysFile("first.txt", "x\ny\nz")));
  // The CRLF text yields the multibyte key, an empty key and q: again 5, which replace the first
  // three keys rather than adding to them.
  ASSERT_TRUE(net.loadModel(rec(), keysFile("second.txt", "\xE4\xB8\xAD\r\n\r\nq\n")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "total keys size(5)\ntotal keys size(5)\n");
  EXPECT_EQ(net.keys(), (std::vector<std::string>{"#", "\xE4\xB8\xAD", "", "q", " "}));
}

TEST_F(CrnnKeys, AKeysFileThatIsNotUtf8OrMissingFailsTheLoad) {
  CrnnNet net;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net.loadModel(rec(), keysFile("good.txt", "a\n")));
  // The byte after caf is not valid UTF-8, so the load fails and clears the keys loaded before.
  EXPECT_FALSE(net.loadModel(rec(), keysFile("latin1.txt", "caf\xE9\n")));
  EXPECT_TRUE(net.keys().empty()) << "no keys of an earlier load stay";
  EXPECT_FALSE(net.loadModel(rec(), (dir_ / "absent.txt").string()));
  // A missing model fails with -1 from both the param load and the model load, even with a good
  // keys file.
  EXPECT_FALSE(net.loadModel((dir_ / "absent").string(), keysFile("good.txt", "a\n")));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "total keys size(3)\n"
            "The keys.txt file is not UTF-8\n"
            "The keys.txt file was not found\n"
            "CrnnNet load param(-1), model(-1)\n");
}

TEST_F(CrnnKeys, AnEmptyLineImageReadsAsNothing) {
  CrnnNet net;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net.loadModel(rec(), (dir_ / "keys.txt").string()));
  // The load's key count message is dropped; only the recognition result matters here.
  testing::internal::GetCapturedStdout();
  // The empty image still gets one result, with no text and no scores.
  const std::vector<LineResult> lines = net.recognizeAll({cv::Mat()}).value();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "");
  EXPECT_TRUE(lines[0].charScores.empty());
}

}  // namespace
}  // namespace zenko
