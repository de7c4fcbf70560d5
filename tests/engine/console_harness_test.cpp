// The engine's console test harness against a fake engine: what it prints
// for each engine type, and that no line's failure ends the loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/quorix_serv.h"
#include "host/util/file_util.h"
#include "host/util/text_encoding.h"
#include "tests/support/peak_memory.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Answers every call with 100, or -1 for a path holding "bad", and throws
// (as an OpenCV error would) for a path holding "throw". Scores are the
// code plus 0.25; comparisons the code plus 0.5 against the image itself,
// plus 0.25 otherwise. Logs each call.
class FakeEngine final : public IQuoQuorix {
 public:
  FakeEngine(int type, std::u16string modelPath) : type_(type), modelPath_(std::move(modelPath)) {}

  void release() override {}
  void setThreads(int) override {}
  void setGpu(int) override {}
  bool init(int, const char16_t*, const char16_t*) override { return true; }
  int modelType() override { return type_; }
  const char16_t* modelPath() override { return modelPath_.c_str(); }
  // The fixed root "/root" is what the service hands to both bridge components; the CAJ test
  // expects it as the first word after "caj" and after "ocr" in the bridge log.
  const char16_t* rootPath() override { return u"/root"; }
  int runImageModel(const char16_t* in, const char16_t* out) override {
    return answer(in, "image " + text(in) + " " + text(out));
  }
  int runStyleModel(const char16_t* in, int styleId, const char16_t* out) override {
    return answer(in, "style " + text(in) + " " + std::to_string(styleId) + " " + text(out));
  }
  // std::to_string(bool) goes through int, so denoise is logged as 0 or 1; the Real-CUGAN case
  // reads "2 1" as scale 2 with denoise on.
  int runRealCugan(const char16_t* in, int scale, bool denoise, const char16_t* out) override {
    return answer(in,
                  "cugan " + text(in) + " " + std::to_string(scale) + " " + std::to_string(denoise) + " " + text(out));
  }
  int runRealEsrgan(const char16_t* in, int scale, const char16_t* model, const char16_t* out) override {
    return answer(in, "esrgan " + text(in) + " " + std::to_string(scale) + " " + text(model) + " " + text(out));
  }
  // The result is written only on success, so a "bad" path leaves the caller's float untouched.
  // Code 17 gives 17.25, the "result" of the one-image metrics case.
  int scoreImage(int code, const char16_t* path, float* result) override {
    const int answered = answer(path, "score " + std::to_string(code) + " " + text(path));
    if (answered == kReplySuccess) *result = code + 0.25f;
    return answered;
  }
  // Code 34 against the image itself gives 34.5, the one-image "result_psnr". In a list, A.png
  // against R.png gives 34.25, the second psnr column.
  int compareImages(int code, const char16_t* path, const char16_t* ref, float* result) override {
    const int answered = answer(path, "compare " + std::to_string(code) + " " + text(path) + " " + text(ref));
    if (answered == kReplySuccess) *result = code + (text(path) == text(ref) ? 0.5f : 0.25f);
    return answered;
  }

  // Public so a test can compare the whole call sequence at once. It holds only this engine's
  // calls, and console() replaces the engine each time.
  std::vector<std::string> log;

 private:
  // Every path is turned into UTF-8 once, so log lines and the "bad"/"throw" substring checks work
  // on narrow strings.
  static std::string text(const char16_t* wide) { return wideToUtf8(wide); }

  // The call is logged before the path is checked, so a call that throws or fails still shows in
  // the log. "throw" is tested before "bad", so a path holding both throws.
  int answer(const char16_t* path, std::string call) {
    log.push_back(std::move(call));
    const std::string file = text(path);
    if (file.find("throw") != std::string::npos) throw std::runtime_error("OpenCV error");
    return file.find("bad") != std::string::npos ? kReplyFailure : kReplySuccess;
  }

  int type_;
  std::u16string modelPath_;
};

// Each console() call builds a fresh engine but appends to the same bridgeLog_, so the bridge log
// grows across calls within one test.
class ConsoleHarnessTest : public ::testing::Test {
 protected:
  // What the harness prints for `lines` under an engine of `type`, with
  // times masked and this test's folder written as <dir>.
  std::string console(int type, const std::vector<std::string>& lines, std::u16string modelPath = u"model.pack") {
    // Resetting engine_ destroys the previous fake, so engine_->log after a call holds only that
    // call's runs.
    engine_ = std::make_unique<FakeEngine>(type, std::move(modelPath));
    EngineComponents components;
    // The converter fake notes whether a PDF already sits at the target when it is called. The CAJ
    // test expects no "(old pdf still there)" suffix, so the service must remove the old PDF
    // before converting.
    components.convertCajToPdf = [this](const std::string&, const std::string& folder, const std::string& caj,
                                        const std::string& pdf) {
      bridgeLog_.push_back("caj " + folder + " " + caj + " " + pdf + (fs::exists(pdf) ? " (old pdf still there)" : ""));
      return true;
    };
    // The reply filled here is merged into the service's printed line; the doc.CAJ expectation
    // shows "json":{"text":"words"} and "result":true next to the service's own keys.
    components.recognizeWithBridge = [this](const std::string& root, const std::string& image, json& reply) {
      bridgeLog_.push_back("ocr " + root + " " + image);
      reply["result"] = true;
      reply["json"] = {{"text", "words"}};
      return true;
    };
    QuorixServ service(engine_.get(), components);
    // Everything printed for all lines is captured as one string, so the expectations check the
    // order of lines as well as their content.
    testing::internal::CaptureStdout();
    for (const std::string& line : lines) service.runConsoleTest(line);
    std::string out = testing::internal::GetCapturedStdout();
    // Timings differ from run to run, so they are masked. The infer_time pattern also takes a sign
    // and an exponent, because a JSON number may print as, say, 1.5e-05.
    out = std::regex_replace(out, std::regex("time=[0-9.]+"), "time=<t>");
    out = std::regex_replace(out, std::regex("\"infer_time\":[-0-9.e+]+"), "\"infer_time\":<t>");
    return masked(out);
  }

  // Every occurrence of the temp folder is replaced, scanning from left to right. Paths the
  // service prints or logs in absolute form then compare as "<dir>/name".
  std::string masked(std::string text) const {
    const std::string dir = dir_.path().string();
    for (std::size_t at = 0; (at = text.find(dir, at)) != std::string::npos;) text.replace(at, dir.size(), "<dir>");
    return text;
  }

  // The result is absolute, so the service resolves the list's relative entries against this
  // folder.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  test::TempDir dir_;
  std::unique_ptr<FakeEngine> engine_;
  std::vector<std::string> bridgeLog_;
};

// Each case runs one line under one engine type and checks the printed reply and the exact engine
// calls. Output names are derived from the input, for example "pic.png" gives "pic.png.face.png"
// under type 2. Types 6, 8 and 0 make no engine call for a single image.
TEST_F(ConsoleHarnessTest, ModelTypesRunTheirOutputsAndSummariseTheCodes) {
  const struct {
    const char* name;
    int type;
    std::u16string modelPath;
    std::string line;
    std::string out;
    std::vector<std::string> calls;
  } cases[] = {
      {"image model",
       2,
       u"m.pack",
       "pic.png",
       "pic.png\n{\"code\":100,\"imgfile\":\"pic.png\",\"rstfile\":\"pic.png.face.png\"}\n",
       {"image pic.png pic.png.face.png"}},
      {"failing image model",
       2,
       u"m.pack",
       "bad.png",
       "bad.png\n{\"code\":-1,\"imgfile\":\"bad.png\",\"rstfile\":\"bad.png.face.png\"}\n",
       {"image bad.png bad.png.face.png"}},
      {"styles",
       3,
       u"m.pack",
       "pic.png",
       "pic.png\n{\"code1\":100,\"code2\":100,\"code3\":100,\"code4\":100,\"imgfile\":\"pic.png\"}\n",
       {"style pic.png 6 pic.png.anime1xhc.png", "style pic.png 7 pic.png.anime2xts.png",
        "style pic.png 8 pic.png.anime3gqj.png", "style pic.png 9 pic.png.anime4jm.png"}},
      {"Real-CUGAN",
       4,
       u"m.pack",
       "pic.png",
       "pic.png\n{\"code2z0\":100,\"code2z3\":100,\"code3z0\":100,\"code3z3\":100,\"imgfile\":\"pic.png\"}\n",
       {"cugan pic.png 2 0 pic.png.cugan2z0.png", "cugan pic.png 2 1 pic.png.cugan2z3.png",
        "cugan pic.png 3 0 pic.png.cugan3z0.png", "cugan pic.png 3 1 pic.png.cugan3z3.png"}},
      {"Real-ESRGAN",
       5,
       u"anime.pack",
       "pic.png",
       "pic.png\n{\"code2\":100,\"code3\":100,\"code4\":100,\"imgfile\":\"pic.png\"}\n",
       {"esrgan pic.png 2 realesr-animevideov3 pic.png.esrgan2.png",
        "esrgan pic.png 3 realesr-animevideov3 pic.png.esrgan3.png",
        "esrgan pic.png 4 realesr-animevideov3 pic.png.esrgan4.png"}},
      {"Real-ESRGAN general",
       5,
       u"x4-general.pack",
       "pic.png",
       "pic.png\n{\"code4\":100,\"imgfile\":\"pic.png\"}\n",
       {"esrgan pic.png 4 realesrgan-x4plus pic.png.esrgan4x.png"}},
      {"metrics of one image",
       7,
       u"",
       "pic.png",
       "pic.png\n{\"code\":100,\"code_psnr\":100,\"imgfile\":\"pic.png\",\"result\":17.25,\"result_psnr\":34.5}\n",
       {"score 17 pic.png", "compare 34 pic.png pic.png"}},
      {"BRISQUE of one image: nothing", 6, u"b.pack", "pic.png", "pic.png\n{\"imgfile\":\"pic.png\"}\n", {}},
      {"PyTorch of one image: nothing", 8, u"t.pt", "pic.png", "pic.png\n{\"imgfile\":\"pic.png\"}\n", {}},
      {"no model", 0, u"", "pic.png", "pic.png\n{\"imgfile\":\"pic.png\"}\n", {}},
  };
  // The case name is streamed into both expectations so a failure says which row broke.
  for (const auto& c : cases) {
    EXPECT_EQ(console(c.type, {c.line}, c.modelPath), c.out) << c.name;
    EXPECT_EQ(engine_->log, c.calls) << c.name;
  }
}

// Each group prints one row named after its first entry, with one value per entry. Under niqe both
// R.png and A.png score code 17, giving 17.25. Under gmsd, R against itself gives 32.5 and A
// against R gives 32.25. The group holding bad.png fails, and its row shows "-".
TEST_F(ConsoleHarnessTest, ListBenchmarksScoreEveryEntryOfEachGroup) {
  test::writeFile(path("list.json"), R"([["R.png", "A.png"], ["bad.png"]])");
  EXPECT_EQ(console(7, {path("list.json")}),
            "<dir>/list.json\n"
            "niqe\nR.png | 17.2500 | 17.2500 | time=<t>\nbad.png | - | time=<t>\n\n"
            "gmsd\nR.png | 32.5000 | 32.2500 | time=<t>\nbad.png | - | time=<t>\n\n"
            "ssim\nR.png | 33.5000 | 33.2500 | time=<t>\nbad.png | - | time=<t>\n\n"
            "psnr\nR.png | 34.5000 | 34.2500 | time=<t>\nbad.png | - | time=<t>\n\n"
            "{\"imgfile\":\"<dir>/list.json\"}\n");
  // The call order is: niqe scores of R, A and bad (0 to 2), then the gmsd compare of R with R
  // (3), then A with R (4). So index 4 shows the group's first entry passed as the reference.
  EXPECT_EQ(masked(engine_->log[4]), "compare 32 <dir>/A.png <dir>/R.png") << "the group's first is the reference";

  // Absolute entries are used as they are; relative ones are the list's.
  test::writeFile(path("torch.json"), R"([["/elsewhere/R.png", "A.png"]])");
  // Type 8 prints a single "CenseoQoE" table and only scores, using code 18. The row shows both
  // entries at 18.25.
  EXPECT_EQ(console(8, {path("torch.json")}),
            "<dir>/torch.json\nCenseoQoE\n/elsewhere/R.png | 18.2500 | 18.2500 | time=<t>\n\n"
            "{\"imgfile\":\"<dir>/torch.json\"}\n");
  // There are two score calls and no compare. The absolute entry is passed unchanged, and the
  // relative one is joined to the list's folder.
  EXPECT_EQ(engine_->log, (std::vector<std::string>{"score 18 /elsewhere/R.png", "score 18 " + path("A.png")}));

  // A list that cannot be read is empty.
  EXPECT_EQ(console(8, {path("missing.json")}),
            "<dir>/missing.json\nCenseoQoE\n\n{\"imgfile\":\"<dir>/missing.json\"}\n");
}

// Type 6 scores each entry (code 16, giving 16.25). It copies each entry that scored into a
// "brisque" folder beside the list, named with the score to six decimals. bad.png fails, prints
// "-" and gets no copy, hence one file.
TEST_F(ConsoleHarnessTest, BrisqueKeepsACopyOfEachScoredImageNamedByItsScore) {
  fs::create_directory(path("IQA"));
  for (const char* name : {"IQA/a.png", "IQA/bad.png"}) test::writeFile(path(name), name);
  test::writeFile(path("list.json"), R"([["IQA/a.png", "IQA/bad.png"]])");
  EXPECT_EQ(console(6, {path("list.json")}),
            "<dir>/list.json\nbrisque\nIQA/a.png | 16.2500 | - | time=<t>\n\n{\"imgfile\":\"<dir>/list.json\"}\n");
  // The copy holds the source's bytes unchanged, even though it is named .jpg.
  EXPECT_EQ(readWholeFile(path("brisque/a.png_16.250000.jpg")).value_or(""), "IQA/a.png");
  EXPECT_EQ(std::distance(fs::directory_iterator(path("brisque")), fs::directory_iterator()), 1);
}

// The working folder is switched so the bare names resolve there; the bridge log shows them made
// absolute. Only the lowercase ".caj" goes to conversion, and "doc.CAJ" is recognised instead. The
// pre-existing doc.caj.pdf must be gone before the converter runs.
TEST_F(ConsoleHarnessTest, CajLinesAreConvertedAfterTheOldPdfIsGoneAndOtherLinesRecognised) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());
  test::writeFile(path("doc.caj.pdf"), "old");
  const std::string out = console(9, {"doc.caj", "doc.CAJ"});
  // The working folder is restored before any assertion, so the ASSERT below cannot return early
  // and leave later tests running in the temp folder.
  fs::current_path(cwd);
  EXPECT_EQ(out,
            "doc.caj\n{\"code\":100,\"imgfile\":\"doc.caj\",\"infer_time\":<t>,\"result\":true}\n"
            "doc.CAJ\n{\"code\":100,\"imgfile\":\"doc.CAJ\",\"infer_time\":<t>,\"json\":{\"text\":\"words\"},"
            "\"result\":true}\n");
  // ASSERT stops the test here so the two indexed reads below only run when both entries exist.
  ASSERT_EQ(bridgeLog_.size(), 2u);
  EXPECT_EQ(masked(bridgeLog_[0]), "caj /root <dir>/doc.caj <dir>/doc.caj.pdf");
  EXPECT_EQ(masked(bridgeLog_[1]), "ocr /root <dir>/doc.CAJ");
}

// numbers.json holds a number where a path should be, and text.json is not JSON. Each prints the
// "not a list of image groups" line plus its imgfile summary, and the next line still runs.
TEST_F(ConsoleHarnessTest, AFailingLineIsSummarisedAndTheNextLineRuns) {
  test::writeFile(path("numbers.json"), R"([["R.png", 3]])");
  test::writeFile(path("text.json"), "not JSON");
  EXPECT_EQ(
      console(7, {path("numbers.json"), path("text.json"), "pic.png"}),
      "<dir>/numbers.json\n<dir>/numbers.json is not a list of image groups\n"
      "{\"imgfile\":\"<dir>/numbers.json\"}\n"
      "<dir>/text.json\n<dir>/text.json is not a list of image groups\n{\"imgfile\":\"<dir>/text.json\"}\n"
      "pic.png\n{\"code\":100,\"code_psnr\":100,\"imgfile\":\"pic.png\",\"result\":17.25,\"result_psnr\":34.5}\n");

  // The fake throws for "throw.png". The reply carries an error message and no code, and pic.png
  // is still processed afterwards.
  EXPECT_EQ(console(2, {"throw.png", "pic.png"}),
            "throw.png\n{\"error\":{\"msg\":\"runProcess C++ exception\"},\"imgfile\":\"throw.png\","
            "\"rstfile\":\"throw.png.face.png\"}\n"
            "pic.png\n{\"code\":100,\"imgfile\":\"pic.png\",\"rstfile\":\"pic.png.face.png\"}\n");
}

// List files that would cost the process gigabytes to read or to build
// (a sparse gigabyte; four million '[', a gigabyte and more as nested
// arrays): refused before they are read whole or built.
TEST_F(ConsoleHarnessTest, ListFilesTooLargeOrTooDeepAreRefusedUnbuilt) {
  // The file is resized to 1 GiB after "[]", which leaves a tail of zero bytes. The service must
  // refuse it from its size rather than by reading it.
  test::writeFile(path("large.json"), "[]");
  fs::resize_file(path("large.json"), std::uintmax_t{1} << 30);
  // 4 << 20 gives 4,194,304 '[' characters, so the depth must be refused before any nested array
  // is built.
  test::writeFile(path("deep.json"), std::string(std::size_t{4} << 20, '['));
  for (const char* name : {"large.json", "deep.json"}) {
    SCOPED_TRACE(name);
    // The peak is measured afresh for each file, so each file must stay under the limit on its
    // own.
    const test::PeakMemory peak;
    const std::string shown = "<dir>/" + std::string(name);
    EXPECT_EQ(console(7, {path(name)}),
              shown + "\n" + shown + " is not a list of image groups\n{\"imgfile\":\"" + shown + "\"}\n");
    // 64 << 20 is 64 MiB.
    EXPECT_LT(peak.growthBytes(), 64 << 20);
  }
}

}  // namespace
}  // namespace zenko
