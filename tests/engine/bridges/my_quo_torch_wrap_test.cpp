// Loading the PyTorch runtime and bridge, with stand-ins for both, and what
// the engine's type-8 init and quality codes 18 and 35 make of the outcome.
#include "engine/bridges/my_quo_torch_wrap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/quality/quality_metric_code.h"
#include "engine/quorix_engine.h"
#include "host/util/text_encoding.h"
#include "tests/engine/bridges/standin_torch.h"
#include "tests/engine/bridges/standins.h"
#include "tests/host/ipc/forked_child.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;

constexpr float kUntouched = -7.5f;
const std::string kRuntimeLog = "libc10.so.1.13\nlibtorch_cpu.so.1.13\nlibtorch.so.1.13\n";
const std::string kModel = R"({"load": true, "ready": true, "score": 42.5, "compare": 0.25})";

class MyQuoTorchWrapTest : public ::testing::Test {
 protected:
  MyQuoTorchWrapTest() { test::writeFile(model_, kModel); }

  // A runtime folder with every stand-in runtime library but `missing`.
  fs::path runtime(const std::string& folder, const std::string& missing = "") {
    const fs::path path = dir_ / folder;
    fs::create_directory(path);
    for (const char* name : kTorchRuntimeLibraries) {
      if (name != missing) fs::copy_file(test::kStandInTorchRuntime, path / name);
    }
    return path;
  }

  // An engine whose bridge comes from `bridge`, as the program makes it.
  QuoQuorix engine(const fs::path& bridge = test::kStandInTorchBridge) {
    EngineComponents components;
    components.makeTorchBridge = [bridge](const std::string& torchDir) -> std::shared_ptr<IQuoTorchInterface> {
      return std::make_shared<MyQuoTorchWrap>(torchDir, bridge);
    };
    return QuoQuorix(std::move(components));
  }

  // Scores "a.png" (18) and compares it with "b.png" (35): the two codes and
  // values.
  struct Runs {
    int scoreCode;
    float score;
    int compareCode;
    float compared;
  };
  static Runs run(QuoQuorix& engine) {
    Runs runs{0, kUntouched, 0, kUntouched};
    runs.scoreCode = engine.scoreImage(kTorchScore, u"a.png", &runs.score);
    runs.compareCode = engine.compareImages(kTorchCompare, u"a.png", u"b.png", &runs.compared);
    return runs;
  }

  std::string log() const { return test::readText(log_); }
  std::u16string wide(const fs::path& path) const { return utf8ToWide(path.c_str()); }

  test::TempDir dir_;
  const fs::path log_ = dir_ / "torch.log";
  const fs::path model_ = dir_ / "model.json";
  test::ScopedEnv logEnv_{test::kStandInTorchLogVariable, log_.c_str()};
};

TEST_F(MyQuoTorchWrapTest, TheRuntimeLoadsInItsOrderAndEachLibraryIsNeededBeforeTheBridge) {
  const std::string loadLog = "load " + model_.string() + " 0 general UGC\n";
  const struct {
    const char* missing;
    std::string log;
  } cases[] = {
      {"", kRuntimeLog + "create, runtime global\nstatus\ncreate model\n" + loadLog +
               "ready\nscore a.png\nready\ncompare a.png b.png\n"},
      {"libc10.so.1.13", ""},
      {"libtorch_cpu.so.1.13", "libc10.so.1.13\n"},
      {"libtorch.so.1.13", "libc10.so.1.13\nlibtorch_cpu.so.1.13\n"},
  };
  int folder = 0;
  for (const auto& c : cases) {
    fs::remove(log_);
    const bool complete = std::string(c.missing).empty();
    {
      QuoQuorix quorix = engine();
      EXPECT_EQ(quorix.init(kTorchBridge, wide(model_).c_str(),
                            wide(runtime("torch" + std::to_string(++folder), c.missing)).c_str()),
                complete)
          << c.missing;
      const Runs runs = run(quorix);
      EXPECT_EQ(runs.scoreCode, complete ? kReplySuccess : kReplyFailure) << c.missing;
      EXPECT_EQ(runs.score, complete ? 42.5f : kUntouched) << c.missing;
      EXPECT_EQ(runs.compareCode, complete ? kReplySuccess : kReplyFailure) << c.missing;
      EXPECT_EQ(runs.compared, complete ? 0.25f : kUntouched) << c.missing;
    }
    EXPECT_EQ(log(), c.log + (complete ? "release model\nrelease\n" : "")) << c.missing;
  }
}

TEST_F(MyQuoTorchWrapTest, WithoutAUsableBridgeTheWrapAnswersMinusOneAndNull) {
  const struct {
    const char* what;
    const char* status;
    fs::path bridge;
    std::string log;
  } cases[] = {
      // Released once, by the wrap, not again when it goes.
      {"status 0", "0", test::kStandInTorchBridge, kRuntimeLog + "create, runtime global\nstatus\nrelease\n"},
      {"negative status", "-3", test::kStandInTorchBridge, kRuntimeLog + "create, runtime global\nstatus\nrelease\n"},
      {"no bridge library", nullptr, dir_ / "libquotorch64.so", kRuntimeLog},
      {"a library that is no bridge", nullptr, test::kStandInChatBridge, kRuntimeLog},
  };
  int folder = 0;
  for (const auto& c : cases) {
    fs::remove(log_);
    test::ScopedEnv status(test::kStandInTorchStatusVariable, c.status);
    {
      MyQuoTorchWrap wrap(runtime("torch" + std::to_string(++folder)), c.bridge);
      EXPECT_EQ(wrap.status(), -1) << c.what;
      EXPECT_EQ(wrap.createModel(), nullptr) << c.what;
      EXPECT_EQ(wrap.release(), -1) << c.what;
    }
    EXPECT_EQ(log(), c.log) << c.what;
  }
}

TEST_F(MyQuoTorchWrapTest, ARuntimeLibraryThatIsAFifoStopsTheLoadAtOnce) {
  const fs::path torch = runtime("torch", "libtorch_cpu.so.1.13");
  ASSERT_EQ(mkfifo((torch / "libtorch_cpu.so.1.13").c_str(), 0600), 0);
  // In a child: a loader waiting on the FIFO must not hold up the test.
  test::ForkedChild loader([&](test::ForkedChild& self) {
    const MyQuoTorchWrap wrap(torch, test::kStandInTorchBridge);
    self.tell(log() == "libc10.so.1.13\n" ? 'S' : 'L');
    return 0;
  });
  EXPECT_EQ(loader.awaitMessage(5000), 'S');
}

TEST_F(MyQuoTorchWrapTest, AnEmptyOrRelativeTorchFolderProbesNothing) {
  // Both would find the runtime, were they taken from the current folder.
  const fs::path torch = runtime("torch");
  const fs::path before = fs::current_path();
  for (const auto& [current, torchDir] : {std::pair{dir_.path(), fs::path("torch")}, std::pair{torch, fs::path()},
                                          std::pair{dir_.path(), fs::path("./torch/")}}) {
    fs::current_path(current);
    QuoQuorix quorix = engine();
    const bool initialised = quorix.init(kTorchBridge, wide(model_).c_str(), wide(torchDir).c_str());
    const Runs runs = run(quorix);
    fs::current_path(before);
    EXPECT_FALSE(initialised) << torchDir;
    EXPECT_EQ(runs.scoreCode, kReplyFailure) << torchDir;
    EXPECT_EQ(runs.compareCode, kReplyFailure) << torchDir;
    EXPECT_EQ(log(), "") << torchDir;
  }
}

TEST_F(MyQuoTorchWrapTest, ASecondInitReplacesTheModelAndLoadsNothingAgain) {
  const fs::path other = dir_ / "other.json";
  test::writeFile(other, R"({"load": true, "ready": true, "score": 1.5})");
  const std::u16string torch = wide(runtime("torch"));
  {
    QuoQuorix quorix = engine();
    EXPECT_TRUE(quorix.init(kTorchBridge, wide(model_).c_str(), torch.c_str()));
    EXPECT_TRUE(quorix.init(kTorchBridge, wide(other).c_str(), torch.c_str()));
    const Runs runs = run(quorix);
    EXPECT_EQ(runs.score, 1.5f);
    EXPECT_EQ(runs.compareCode, kReplyFailure);
    EXPECT_EQ(runs.compared, kUntouched);
  }
  EXPECT_EQ(log(), kRuntimeLog +
                       "create, runtime global\nstatus\n"
                       "create model\nload " +
                       model_.string() +
                       " 0 general UGC\nrelease model\n"
                       "create model\nload " +
                       other.string() +
                       " 0 general UGC\n"
                       "ready\nscore a.png\nready\ncompare a.png b.png\nrelease model\nrelease\n");
}

TEST_F(MyQuoTorchWrapTest, AModelThatIsNotReadyIsNeverAskedForAValue) {
  test::writeFile(model_, R"({"load": true, "ready": false, "score": 42.5, "compare": 0.25})");
  QuoQuorix quorix = engine();
  EXPECT_TRUE(quorix.init(kTorchBridge, wide(model_).c_str(), wide(runtime("torch")).c_str()));
  fs::remove(log_);
  const Runs runs = run(quorix);
  EXPECT_EQ(runs.scoreCode, kReplyFailure);
  EXPECT_EQ(runs.compareCode, kReplyFailure);
  EXPECT_EQ(runs.score, kUntouched);
  EXPECT_EQ(log(), "ready\nready\n");
}

}  // namespace
}  // namespace zenko
