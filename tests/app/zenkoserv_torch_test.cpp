// The engine's PyTorch scores as the parent application sees them: the
// built zenkoserv with the real bridge beside it and libtorch as its
// runtime, asked through zenkoclient and on the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/app/zenkoserv_fixture.h"
#include "tests/engine/bridges/torch/torchscript_fixtures.h"
#include "tests/support/float_tolerance.h"
#include "tests/support/steady_reply.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::request;

// As in the bridge's own test: a float mean of 144 values within [0, 1].
constexpr double kTolerance = (144 + 2) * test::kFloatRounding;

// Every test here starts zenkoserv with --modelid 8 and this mean model as --modelfile.
class ZenkoservTorchTest : public test::ZenkoservTest {
 protected:
  void SetUp() override {
    ZenkoservTest::SetUp();
    // The TorchScript model is written before any test runs, at the path held in model_.
    test::writeTorchScript(model_, test::kMeanModel);
  }

  // A grey PNG in the working folder.
  std::string grey(int value) {
    const fs::path path = dir_ / "work" / ("grey" + std::to_string(value) + ".png");
    // The image is 6 rows by 8 columns with 3 channels, so the model averages 6 x 8 x 3 = 144
    // values, which is the count that kTolerance allows for.
    EXPECT_TRUE(cv::imwrite(path.string(), cv::Mat(6, 8, CV_8UC3, cv::Scalar::all(value))));
    return path.string();
  }

  const fs::path model_ = dir_ / "work" / "mean.pt";
};

TEST_F(ZenkoservTorchTest, ScoresAndComparesWithATorchScriptModel) {
  const std::string dark = grey(17);
  const std::string white = grey(255);
  // With libtorch given, the score of grey 17 is 17/255 (about 0.0667) and the comparison with
  // white is (255 - 17)/255 (about 0.9333). Without --torch, both requests must answer code -1
  // with a result of 0.
  const struct {
    const char* what;
    std::vector<std::string> torch;
    int code;
    double score;
    double comparison;
  } cases[] = {
      {"libtorch's folder", {"--torch", ZENKO_TORCH_RUNTIME_DIR}, 100, 17.0 / 255, (255.0 - 17) / 255},
      {"no --torch", {}, -1, 0, 0},
  };
  for (const auto& c : cases) {
    // The arguments are the same for every case except the --torch folder, so the only difference
    // between the two runs is whether the runtime is available.
    std::vector<std::string> args = {"--modelid", "8", "--modelfile", model_.string()};
    args.insert(args.end(), c.torch.begin(), c.torch.end());
    // Three requests are sent: function 17 scores the dark image, function 18 compares it with the
    // white one, and function 3 stops the service. Four replies come back, and only the second and
    // third are checked.
    const std::vector<json> replies =
        ask(args, {
                      request(17, {{"quoalg", 18}, {"imgfile", dark}}),
                      request(18, {{"quoalg", 35}, {"imgfile", dark}, {"refimgfile", white}}),
                      request(3, nullptr),
                  });
    ASSERT_EQ(replies.size(), 4u) << c.what;
    for (const auto& [reply, expected] : {std::pair{replies[1], c.score}, std::pair{replies[2], c.comparison}}) {
      EXPECT_EQ(reply["code"], c.code) << c.what;
      EXPECT_NEAR(reply["result"].get<double>(), expected, kTolerance) << c.what;
      // A memory object is required in every reply, including the failed ones.
      EXPECT_TRUE(reply["memory"].is_object()) << c.what;
    }
  }
}

TEST_F(ZenkoservTorchTest, TheConsoleScoresAListWithTheModel) {
  enableTestSwitch();
  grey(17);
  grey(255);
  const fs::path list = dir_ / "work" / "list.json";
  // The list holds one group that names the two images without a folder; the console output shows
  // grey17.png by that bare name.
  test::writeFile(list, R"([["grey17.png", "grey255.png"]])");
  auto service = serve({"--modelid", "8", "--modelfile", model_.string(), "--torch", ZENKO_TORCH_RUNTIME_DIR});
  // The console reads the list's path as one input line and then the word exit.
  service->writeInput(list.string() + "\nexit\n");
  EXPECT_EQ(service->waitExit(test::kStartWaitMs + test::kExitWaitMs), 0) << service->err();
  EXPECT_NE(service->out().find(list.string() + "\nCenseoQoE\ngrey17.png | 0.0667 | 1.0000 | time="), std::string::npos)
      << service->out();
}

}  // namespace
}  // namespace zenko
