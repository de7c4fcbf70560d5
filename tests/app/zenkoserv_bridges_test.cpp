// The plug-in functions as the parent application sees them: a copy of
// zenkoserv with the stand-in plug-ins, in a folder of the test's own, asked
// through zenkoclient.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/util/md5.h"
#include "tests/app/zenkoserv_fixture.h"
#include "engine/bridges/plugin_abi.h"
#include "tests/engine/bridges/standin_torch.h"
#include "tests/engine/bridges/standins.h"
#include "tests/host/archive/seven_zip_writer.h"
#include "tests/support/hostile_files.h"
#include "tests/support/steady_reply.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::request;
using test::steadyReply;

using test::kErrorReply;
const json kStopped = {{"code", 100}, {"content", nullptr}};

class ZenkoservBridgesTest : public test::ZenkoservTest {
 protected:
  void SetUp() override {
    ZenkoservTest::SetUp();
    const fs::path bin = dir_ / "bin";
    fs::create_directory(bin);
    fs::copy_file(test::zenkoservPath(), bin / "zenkoserv");
    fs::copy_file(test::kStandInChatBridge, bin / "libocrbridge64.so");
    fs::copy_file(test::kStandInTorchBridge, bin / "libquotorch64.so");
    program_ = (bin / "zenkoserv").string();

    const std::string reader = test::readText(test::kStandInReader);
    KMD5 md5;
    md5.update(reader.data(), reader.size());
    test::writeSevenZip(archive_, {test::ArchiveEntry("root/libReaderEx_x64.so", reader, false, 0755)});
    test::appendTrailer(
        archive_,
        json{{"md5map", {{"root/libReaderEx_x64.so", md5Hex(md5.finish())}}}, {"debug", false}, {"rootdir", "root"}}
            .dump());
  }

  // An image in the working folder whose sidecar holds `sidecar`.
  std::string image(const std::string& name, const std::string& sidecar) {
    const fs::path path = dir_ / "work" / name;
    test::writeFile(path, "pixels");
    test::writeFile(path.string() + ".ocr.json", sidecar);
    return path.string();
  }

  // The stand-in PyTorch runtime in its own folder, and a model that loads
  // and answers 42.5 and 0.25.
  void makeTorchRuntime() {
    fs::create_directory(torch_);
    for (const char* name : kTorchRuntimeLibraries) fs::copy_file(test::kStandInTorchRuntime, torch_ / name);
    test::writeFile(model_, R"({"load": true, "ready": true, "score": 42.5, "compare": 0.25})");
  }

  const fs::path archive_ = dir_ / "work" / "cfg.pak";
  const fs::path torch_ = dir_ / "torch";
  const fs::path model_ = dir_ / "work" / "model.json";
  const fs::path torchLog_ = dir_ / "torch.log";
  const fs::path root_ = dir_ / "work" / "cfg" / "root";
};

TEST_F(ZenkoservBridgesTest, ChatOcrAnswersWithTheComponentsTextDecoded) {
  const std::string read =
      image("read.png", "true\n{\"lines\": [{\"one_str_utf8\": \"aGk\"}, {\"one_str_utf8\": \"/w\"}]}");
  const std::string busy = image("busy.png", "false\nbusy");
  const std::string blank = image("blank.png", "true");
  const std::string broken = image("broken.png", "true\n{\"one_str_utf8\": 5}");
  const std::vector<json> replies =
      ask({"--modelid", "9", "--modelfile", archive_.string()}, {
                                                                    request(19, {{"imgfile", read}}),
                                                                    request(19, {{"imgfile", busy}}),
                                                                    request(19, {{"imgfile", blank}}),
                                                                    request(19, {{"imgfile", broken}}),
                                                                    request(3, nullptr),
                                                                });
  ASSERT_EQ(replies.size(), 6u);
  // Text that is not UTF-8 once decoded still goes out, replaced.
  EXPECT_EQ(steadyReply(replies[1]),
            (json{{"result", true},
                  {"json", {{"lines", {{{"one_str_utf8", "hi"}}, {{"one_str_utf8", "\xef\xbf\xbd"}}}}}},
                  {"code", 100},
                  {"infer_time", "<time>"}}));
  EXPECT_EQ(steadyReply(replies[2]),
            (json{{"result", false}, {"jsonstr", "busy"}, {"code", -1}, {"infer_time", "<time>"}}));
  EXPECT_EQ(steadyReply(replies[3]), (json{{"result", false}, {"code", 100}, {"infer_time", "<time>"}}));
  json brokenReply = kErrorReply;
  brokenReply.update({{"result", true}, {"infer_time", "<time>"}});
  EXPECT_EQ(steadyReply(replies[4]), brokenReply);
  EXPECT_EQ(replies[5], kStopped);

  std::string log = "create " + root_.string() + "\nstatus\n";
  for (const std::string& path : {read, busy, blank, broken}) {
    log += "recognize " + path + " timeout 30000 cwd " + (dir_ / "work").string() + "\n";
  }
  EXPECT_EQ(test::readText(root_ / "ocrbridge.log"), log + "release\n");
}

TEST_F(ZenkoservBridgesTest, ChatOcrResultsTooDeepOrTooLargeForAFrameAreAnsweredAsFailures) {
  // 60 levels around 450,000 numbers: under 1 MB of text, over 100 MiB once
  // indented, each number on a line of its own.
  std::string large = std::string(60, '[') + "0";
  for (int i = 1; i < 450000; ++i) large += ",0";
  large += std::string(60, ']');
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  const std::vector<json> replies = ask({"--modelid", "9", "--modelfile", archive_.string()},
                                        {
                                            request(19, {{"imgfile", image("large.png", "true\n" + large)}}),
                                            request(19, {{"imgfile", image("deep.png", "true\n" + deep)}}),
                                            request(19, {{"imgfile", image("fits.png", "true\n[[1]]")}}),
                                            request(3, nullptr),
                                        });
  ASSERT_EQ(replies.size(), 5u);
  const json failed = {{"result", false}, {"code", -1}, {"infer_time", "<time>"}};
  EXPECT_EQ(steadyReply(replies[1]), failed);
  EXPECT_EQ(steadyReply(replies[2]), failed);
  EXPECT_EQ(steadyReply(replies[3]),
            (json{{"result", true}, {"json", {{1}}}, {"code", 100}, {"infer_time", "<time>"}}));
  EXPECT_EQ(replies[4], kStopped);
}

TEST_F(ZenkoservBridgesTest, CajDocumentsBecomePdfsWithTheListedReader) {
  const fs::path caj = dir_ / "work" / "doc.caj";
  const fs::path refused = dir_ / "work" / "refused.caj";
  test::writeFile(caj, "a document");
  test::writeFile(refused, "refuse this");
  const std::vector<json> replies =
      ask({"--modelid", "9", "--modelfile", archive_.string()},
          {
              request(20, {{"cajpath", "doc.caj"}, {"pdfpath", (dir_ / "out" / "doc.pdf").string()}}),
              request(20, {{"cajpath", refused.string()}, {"pdfpath", (dir_ / "out" / "refused.pdf").string()}}),
              request(20, {{"cajpath", 5}, {"pdfpath", "x.pdf"}}),
              request(3, nullptr),
          });
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(steadyReply(replies[1]), (json{{"result", true}, {"code", 100}, {"infer_time", "<time>"}}));
  EXPECT_EQ(test::readText(dir_ / "out" / "doc.pdf"), "%PDF-1.4\n%%EOF\n");
  // The relative document path reached the reader made absolute.
  EXPECT_NE(test::readText(caj.string() + ".log").find("\ncaj " + caj.string() + "\n"), std::string::npos);
  EXPECT_EQ(steadyReply(replies[2]), (json{{"result", false}, {"code", -1}, {"infer_time", "<time>"}}));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "refused.pdf"));
  EXPECT_EQ(replies[3], kErrorReply);
  EXPECT_EQ(replies[4], kStopped);
}

TEST_F(ZenkoservBridgesTest, WithoutItsConfigurationNoReaderIsLoaded) {
  const fs::path caj = dir_ / "work" / "doc.caj";
  test::writeFile(caj, "a document");
  test::damageFile(archive_, "rootdir");
  const std::vector<json> replies =
      ask({"--modelid", "9", "--modelfile", archive_.string()},
          {request(20, {{"cajpath", caj.string()}, {"pdfpath", (dir_ / "out" / "doc.pdf").string()}}),
           request(3, nullptr)});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(steadyReply(replies[1]), (json{{"result", false}, {"code", -1}, {"infer_time", "<time>"}}));
  EXPECT_FALSE(fs::exists(caj.string() + ".log"));
  EXPECT_FALSE(fs::exists(root_));
}

TEST_F(ZenkoservBridgesTest, PyTorchScoresComeFromTheBridgeAfterItsRuntime) {
  makeTorchRuntime();
  const fs::path& torch = torch_;
  const fs::path& model = model_;
  const fs::path& log = torchLog_;
  const std::vector<json> replies =
      ask({"--modelid", "8", "--modelfile", model.string(), "--torch", torch.string()},
          {
              request(17, {{"quoalg", 18}, {"imgfile", "a.png"}}),
              request(18, {{"quoalg", 35}, {"imgfile", "a.png"}, {"refimgfile", "b.png"}}),
              request(3, nullptr),
          },
          {std::string(test::kStandInTorchLogVariable) + "=" + log.string()});
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(steadyReply(replies[1]),
            (json{{"result", 42.5}, {"code", 100}, {"infer_time", "<time>"}, {"memory", "<memory>"}}));
  EXPECT_EQ(steadyReply(replies[2]),
            (json{{"result", 0.25}, {"code", 100}, {"infer_time", "<time>"}, {"memory", "<memory>"}}));
  EXPECT_EQ(replies[3], kStopped);
  EXPECT_EQ(test::readText(log),
            "libc10.so.1.13\nlibtorch_cpu.so.1.13\nlibtorch.so.1.13\ncreate, runtime global\nstatus\n"
            "create model\nload " +
                model.string() +
                " 0 general UGC\n"
                "ready\nscore a.png\nready\ncompare a.png b.png\nrelease model\nrelease\n");
}

// The plug-ins open what they are handed themselves: a FIFO, a device or a
// folder there is refused before any of them is asked, and the reader
// library is loaded only from a regular file.
TEST_F(ZenkoservBridgesTest, PathsThatAreNoRegularFileNeverReachThePlugIns) {
  const fs::path caj = dir_ / "work" / "doc.caj";
  test::writeFile(caj, "a document");
  const json refused = {{"result", false}, {"code", -1}, {"infer_time", "<time>"}};
  const auto convert = [&](const fs::path& document) {
    return steadyReply(call(20, {{"cajpath", document.string()}, {"pdfpath", (dir_ / "out" / "doc.pdf").string()}}));
  };
  start({"--modelid", "9", "--modelfile", archive_.string()});
  for (const test::HostileFile& hostile : test::makeHostileFiles(dir_ / "work", "in.png")) {
    EXPECT_EQ(steadyReply(call(19, {{"imgfile", hostile.path.string()}})), refused) << hostile.kind;
    EXPECT_EQ(convert(hostile.path), refused) << hostile.kind;
    EXPECT_FALSE(fs::exists(hostile.path.string() + ".log")) << hostile.kind << ": the reader was called";
  }
  EXPECT_EQ(test::readText(root_ / "ocrbridge.log").find("recognize"), std::string::npos);
  // The reader library replaced by a FIFO after start-up.
  const fs::path library = root_ / "libReaderEx_x64.so";
  fs::remove(library);
  ASSERT_EQ(mkfifo(library.c_str(), 0600), 0);
  EXPECT_EQ(convert(caj), refused);
  stop();
  EXPECT_FALSE(fs::exists(dir_ / "out" / "doc.pdf"));
}

// At start-up a listed file of the unpacked tree that is no regular file is
// never read: the tree counts as changed and is unpacked again, which
// replaces a FIFO or link; a folder there cannot be replaced.
TEST_F(ZenkoservBridgesTest, AListedFileThatIsNoRegularFileIsUnpackedAgainAtStart) {
  const fs::path caj = dir_ / "work" / "doc.caj";
  test::writeFile(caj, "a document");
  const fs::path library = root_ / "libReaderEx_x64.so";
  for (const char* kind : {"fifo", "zero", "folder"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(library);
    fs::create_directories(root_);
    const std::vector<test::HostileFile> hostile = test::makeHostileFiles(root_, "x");
    for (const test::HostileFile& file : hostile) {
      if (file.kind == kind) fs::rename(file.path, library);
    }
    start({"--modelid", "9", "--modelfile", archive_.string()});
    const json converted =
        call(20, {{"cajpath", caj.string()}, {"pdfpath", (dir_ / "out" / (std::string(kind) + ".pdf")).string()}});
    EXPECT_EQ(converted["code"], std::string(kind) == "folder" ? -1 : 100) << converted;
    stop();
    for (const test::HostileFile& file : hostile) fs::remove_all(file.path);
  }
}

// The PyTorch model and the images it scores are refused before the bridge
// sees them.
TEST_F(ZenkoservBridgesTest, ThePyTorchBridgeIsHandedNoFifoOrDevice) {
  makeTorchRuntime();
  const fs::path& torch = torch_;
  const fs::path& model = model_;
  const fs::path& log = torchLog_;
  test::writeFile(dir_ / "work" / "a.png", "pixels");
  const std::vector<std::string> env = {std::string(test::kStandInTorchLogVariable) + "=" + log.string()};
  const json notScored = {{"result", 0}, {"code", -1}, {"infer_time", "<time>"}, {"memory", "<memory>"}};

  const std::vector<test::HostileFile> hostile = test::makeHostileFiles(dir_ / "work", "model.json");
  for (const test::HostileFile& file : hostile) {
    start({"--modelid", "8", "--modelfile", file.path.string(), "--torch", torch.string()}, env);
    EXPECT_EQ(steadyReply(call(17, {{"quoalg", 18}, {"imgfile", "a.png"}})), notScored) << file.kind;
    stop();
  }
  EXPECT_EQ(test::readText(log).find("load "), std::string::npos) << "a model was read from no regular file";

  fs::remove(log);
  start({"--modelid", "8", "--modelfile", model.string(), "--torch", torch.string()}, env);
  for (const test::HostileFile& file : hostile) {
    EXPECT_EQ(steadyReply(call(17, {{"quoalg", 18}, {"imgfile", file.path.string()}})), notScored) << file.kind;
    for (const auto& [image, reference] :
         {std::pair{file.path.string(), std::string("a.png")}, std::pair{std::string("a.png"), file.path.string()}}) {
      EXPECT_EQ(steadyReply(call(18, {{"quoalg", 35}, {"imgfile", image}, {"refimgfile", reference}})), notScored)
          << file.kind;
    }
  }
  EXPECT_EQ(call(17, {{"quoalg", 18}, {"imgfile", "a.png"}})["result"], 42.5);
  stop();
  for (const test::HostileFile& file : hostile) {
    EXPECT_EQ(test::readText(log).find(file.path.string()), std::string::npos) << file.kind << " reached the bridge";
  }
}

}  // namespace
}  // namespace zenko
