// zenkoserv as its parent application sees it: the real program, started in
// a runtime folder of its own and talked to through the protocol client.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/ipc/client_lock.h"
#include "tests/app/zenkoserv_fixture.h"
#include "tools/parent_pipe.h"
#include "tools/service_client.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::kExitWaitMs;
using test::kHello;
using test::kStopReply;
using test::readText;
using test::ZenkoservTest;

// With no --models option, OCR mode looks under the relative folder models and fails at its first
// file.
const std::string kOcrMissing = "Model det file not found: models/det\n";

TEST_F(ZenkoservTest, EchoesTheArgumentsAsTheModesSeeThem) {
  // The positional "extra" comes last in the echo, after the options, which is the order the modes
  // see.
  auto service = serve({"--modelid", "2", "extra", "--modelfile", "f"});
  ASSERT_EQ(service->waitExit(kExitWaitMs), 0);
  // Each argument is printed as its index, a quoted value and CR LF, with index 0 being the
  // program's full path.
  const std::string echo = "0. \"" + test::zenkoservPath() +
                           "\"\r\n1. \"--modelid\"\r\n2. \"2\"\r\n3. \"--modelfile\"\r\n4. \"f\"\r\n5. \"extra\"\r\n";
  EXPECT_EQ(service->out().substr(0, echo.size()), echo);
}

// The service's OpenMP threads sleep when idle whatever its environment asks
// for, as the OpenMP runtime itself reports when it is loaded.
TEST_F(ZenkoservTest, OpenMpThreadsSleepWhenIdle) {
  // The environment asks for active waiting and a verbose report; the runtime prints its settings
  // to standard error, where PASSIVE must show.
  auto service = serve({"--modelid", "2", "extra"}, {"OMP_WAIT_POLICY=active", "OMP_DISPLAY_ENV=verbose"});
  ASSERT_EQ(service->waitExit(kExitWaitMs), 0);
  EXPECT_NE(service->err().find("OMP_WAIT_POLICY = 'PASSIVE'"), std::string::npos) << service->err();
}

TEST_F(ZenkoservTest, ModelIdChoosesTheMode) {
  enableTestSwitch();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // expected on standard output
    std::string err;  // expected on standard error
  };
  // As these cases expect, 0, negative, non-numeric and hugely negative ids fall to OCR mode,
  // which exits 255 without models; "1abc" selects ImgHash, and a hugely positive id selects
  // Quorix.
  const Case cases[] = {
      {{}, 255, "", kOcrMissing},
      {{"--modelid", "0"}, 255, "", kOcrMissing},
      {{"--modelid", "-3"}, 255, "", kOcrMissing},
      {{"--modelid", "x7"}, 255, "", kOcrMissing},
      {{"--modelid", "-99999999999999999999"}, 255, "", kOcrMissing},
      {{"--modelid", "1"}, 0, "startImgHash\n", ""},
      {{"--modelid", "1abc"}, 0, "startImgHash\n", ""},
      {{"--modelid", "2"}, 0, "startQuorix\n", ""},
      {{"--modelid", "99999999999999999999"}, 0, "startQuorix\n", ""},
  };
  for (const Case& c : cases) {
    // args[1] is the id's value, used as the case's name.
    const std::string name = c.args.empty() ? "(none)" : c.args[1];
    auto service = serve(c.args);
    // Closing the input ends the console modes that started.
    service->closeInput();
    EXPECT_EQ(service->waitExit(kExitWaitMs), c.exitCode) << name;
    const std::string out = service->out();
    const std::string err = service->err();
    EXPECT_NE(out.find(c.out), std::string::npos) << name << ": " << out;
    EXPECT_NE(err.find(c.err), std::string::npos) << name << ": " << err;
    if (c.exitCode != 0) {
      // A failed start prints no start banner.
      EXPECT_EQ(out.find("start"), std::string::npos) << name;
    }
  }
}

TEST_F(ZenkoservTest, OcrModeReportsTheFirstMissingModelFile) {
  // An absolute models path makes each message show the full path.
  const std::string models = (dir_ / "work" / "models").string();
  const std::pair<std::string, std::string> cases[] = {
      {"det.bin", "Model det file not found: " + models + "/det\n"},
      {"cls.bin", "Model cls file not found: " + models + "/cls\n"},
      {"rec.bin", "Model rec file not found: " + models + "/rec\n"},
      {"keys.txt", "keys file not found: " + models + "/keys.txt\n"},
  };
  for (const auto& [missing, message] : cases) {
    // The folder is wiped first so no file from the previous case remains; each case leaves out
    // only its own file, so the message names it.
    fs::remove_all(dir_ / "work" / "models");
    makeOcrModels(missing);
    auto service = serve({"--models", models});
    EXPECT_EQ(service->waitExit(kExitWaitMs), 255) << missing;
    EXPECT_EQ(service->err(), message);
    // The quoocr banner never prints when a model file is missing.
    EXPECT_EQ(service->out().find("quoocr"), std::string::npos) << missing;
  }
}

TEST_F(ZenkoservTest, OcrModeStartsWhenItsModelFilesExist) {
  makeOcrModels();
  auto service = serve({"--models", "models"});
  EXPECT_EQ(service->waitExit(kExitWaitMs), 0);
  EXPECT_NE(service->out().find("quoocr v1.0.0\nOCR init completed.\n"), std::string::npos) << service->out();
  EXPECT_EQ(service->err(), "");
}

TEST_F(ZenkoservTest, HelpAndVersionEndTheOcrModeBeforeAnyModelFileIsLookedFor) {
  // No models are made in this test, yet both options exit 0 with empty standard error, so they
  // end before any file lookup.
  for (const char* option : {"--help", "--version"}) {
    auto service = serve({option});
    EXPECT_EQ(service->waitExit(kExitWaitMs), 0) << option;
    EXPECT_EQ(service->err(), "") << option;
    EXPECT_EQ(service->out().find("quoocr"), std::string::npos) << option;
  }
}

// Decimal numbers print and parse with a dot even under a locale whose
// decimal separator is a comma.
TEST_F(ZenkoservTest, NumbersKeepTheDotUnderACommaLocale) {
  const fs::path source = dir_ / "comma.src";
  const fs::path locales = dir_ / "locales";
  // The locale copies POSIX character classes but sets the decimal point to U+002C, a comma, with
  // no grouping.
  test::writeFile(source,
                  "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                  "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n");
  fs::create_directory(locales);
  {
    // localedef compiles the locale into a private folder, which LOCPATH then points at.
    ChildProcess localedef("/usr/bin/localedef",
                           {"-c", "-i", source.string(), "-f", "ANSI_X3.4-1968", (locales / "comma").string()},
                           dir_.path(), dir_ / "out", {}, "localedef-");
    localedef.waitExit(kExitWaitMs);
  }
  const std::vector<std::string> commaEnv{"LOCPATH=" + locales.string(), "LC_ALL=comma"};
  {
    ChildProcess locale("/usr/bin/locale", {"decimal_point"}, dir_.path(), dir_ / "out", commaEnv, "locale-");
    locale.waitExit(kExitWaitMs);
    // The test is skipped unless the locale tool confirms a comma decimal point.
    if (locale.out() != ",\n") GTEST_SKIP() << "no locale with a decimal comma could be made";
  }

  makeOcrModels();
  // --ensureLogger 1 makes the service print its parameters; the given 0.25 must read back as
  // 0.250000, and the defaults must also print with dots.
  auto service = serve({"--models", "models", "--ensureLogger", "1", "--boxThresh", "0.25"}, commaEnv);
  EXPECT_EQ(service->waitExit(kExitWaitMs), 0) << service->err();
  EXPECT_NE(service->out().find("boxScoreThresh(0.500000),boxThresh(0.250000),unClipRatio(1.600000)"),
            std::string::npos)
      << service->out();
}

// Each mode's register reply as the wire carries it; the OCR warm-up and the
// engine's note are checked apart, their times vary.
TEST_F(ZenkoservTest, EveryModeSaysHelloAnswersRegisterAndStops) {
  makeOcrModels();
  struct Case {
    std::string modelId;
    int registerFunc;
    std::optional<std::string> registerReply;  // none: checked apart
  };
  // Modes 0, 1 and 2 (OCR, ImgHash, Quorix) register with funcs 1, 4 and 8; every reply carries a
  // time, so none is compared verbatim.
  const Case cases[] = {{"0", 1, std::nullopt}, {"1", 4, std::nullopt}, {"2", 8, std::nullopt}};
  // The registered client must live until the stop, or the service ends
  // first (a warm-up can take a while).
  ClientLock lock;
  ASSERT_TRUE(lock.acquire(getpid(), nullptr));
  for (const Case& c : cases) {
    tools::ParentPipe parent;
    ASSERT_TRUE(parent.start("parent"));
    auto service =
        serve({"--modelid", c.modelId, "--models", "models", "--parentserv", "parent", "--clientserv", "own"});
    // The hello is the first message the parent receives, index 0.
    EXPECT_EQ(parent.waitMessage(0, kExitWaitMs), kHello) << c.modelId;

    tools::ServiceClient client;
    connect(client);
    const std::optional<std::string> registered = client.call(
        "{\"func\": " + std::to_string(c.registerFunc) + ", \"data\": {\"pid\": " + std::to_string(getpid()) + "}}");
    ASSERT_TRUE(registered) << c.modelId;
    if (c.registerReply) {
      EXPECT_EQ(*registered, *c.registerReply) << c.modelId;
    } else if (c.registerFunc == 4) {
      // No pack loaded: the warm-up's feature fails.
      const nlohmann::json reply = nlohmann::json::parse(*registered);
      EXPECT_EQ(reply["code"], -1) << reply;
      EXPECT_EQ(reply["version"], 5);
      EXPECT_EQ(reply["content"].size(), 1u) << reply;
      EXPECT_TRUE(reply["content"]["infer_time"].is_number()) << reply;
    } else if (c.registerFunc == 1) {
      // The fixture networks read none of the warm-up picture's words.
      const nlohmann::json reply = nlohmann::json::parse(*registered);
      EXPECT_EQ(reply["code"], -1) << reply;
      EXPECT_EQ(reply["version"], 5);
      EXPECT_TRUE(reply["content"]["detect_time"].is_number_integer()) << reply;
    } else {
      const nlohmann::json reply = nlohmann::json::parse(*registered);
      EXPECT_EQ(reply["code"], 100);
      EXPECT_EQ(reply["version"], 5);
      EXPECT_TRUE(reply["content"]["note"].get<std::string>().starts_with("Don't know whether inference"));
      EXPECT_TRUE(reply["content"]["infer_time"].is_number());
    }
    EXPECT_EQ(client.call("{\"func\": 3}"), kStopReply) << c.modelId;
    EXPECT_EQ(service->waitExit(kExitWaitMs), 0) << c.modelId;
    EXPECT_NE(service->out().find("parentserv=parent clientserv=own\n"), std::string::npos);
    EXPECT_EQ(parent.messageCount(), 1u) << "the hello is the only message to the parent";
  }
}

TEST_F(ZenkoservTest, EndsSoonAfterItsLastRegisteredClientDies) {
  // No parent pipe is started here, and the service runs without one.
  auto service = serve({"--modelid", "2", "--parentserv", "parent", "--clientserv", "own"});
  // The protocol client holds its lock file and waits on its input.
  ChildProcess client(test::zenkoclientPath(), {"--pipe", "own", "--register", "8"}, dir_ / "work", dir_ / "out", {},
                      "client-");
  // The client's register reply, which carries version 5, shows that it is registered before the
  // service is checked.
  ASSERT_TRUE(client.waitForOutput("\"version\": 5", kExitWaitMs)) << client.err();
  // The service must still be running after 200 ms while its client lives.
  EXPECT_FALSE(service->waitExit(200)) << "ended while its client lives";
  client.kill();
  // The wait checks every 100 ms; one second is the bound, with margin.
  EXPECT_EQ(service->waitExit(3000), 0);
}

TEST_F(ZenkoservTest, ParentThatNeverAnswersTheHelloDoesNotStopTheService) {
  // This parent receives the hello but never replies to it.
  tools::ParentPipe parent(tools::ParentPipe::Answer::Never);
  ASSERT_TRUE(parent.start("parent"));
  auto service = serve({"--modelid", "2", "--parentserv", "parent", "--clientserv", "own"});
  ASSERT_EQ(parent.waitMessage(0, kExitWaitMs), kHello);

  tools::ServiceClient client;
  connect(client);
  EXPECT_EQ(client.call("{\"func\": 3}"), kStopReply);
  // The hello is given up after its 5 s limit; then the stop is seen.
  EXPECT_EQ(service->waitExit(kExitWaitMs), 0);
}

TEST_F(ZenkoservTest, WithoutAParentPipeTheOwnPipeIsServed) {
  // "nobody" names no listening parent pipe.
  auto service = serve({"--modelid", "2", "--parentserv", "nobody", "--clientserv", "own"});
  tools::ServiceClient client;
  connect(client);
  EXPECT_EQ(client.call("{\"func\": 3}"), kStopReply);
  EXPECT_EQ(service->waitExit(kExitWaitMs), 0);
}

TEST_F(ZenkoservTest, OwnPipeThatCannotBeServedEndsTheModeWithoutAHello) {
  tools::ParentPipe parent;
  tools::ParentPipe squatter;  // another live server already owns the name
  ASSERT_TRUE(parent.start("parent"));
  ASSERT_TRUE(squatter.start("own"));
  auto service = serve({"--modelid", "2", "--parentserv", "parent", "--clientserv", "own"});
  // The mode exits 255 and neither pipe gets a message, the hello included.
  EXPECT_EQ(service->waitExit(kExitWaitMs), 255);
  EXPECT_NE(service->err().find("Cannot serve the pipe own\n"), std::string::npos) << service->err();
  EXPECT_EQ(parent.messageCount(), 0u);
  EXPECT_EQ(squatter.messageCount(), 0u);
}

TEST_F(ZenkoservTest, ConsoleLoopEndsAtExitOnly) {
  enableTestSwitch();
  auto service = serve({"--modelid", "2"});
  ASSERT_TRUE(service->waitForOutput("startQuorix\n", kExitWaitMs));
  // "exit " with a trailing space does not end the loop, and neither does an ordinary path.
  service->writeInput("some/file.png\nexit \n");
  EXPECT_FALSE(service->waitExit(300)) << "\"exit \" is an ordinary line";
  service->writeInput("exit\n");
  EXPECT_EQ(service->waitExit(kExitWaitMs), 0);
}

TEST_F(ZenkoservTest, ConsoleLoopEndsAtTheEndOfInput) {
  enableTestSwitch();
  makeOcrModels();
  // Each of the three modes must wait for the end of its input, not stop after one line.
  for (const char* modelId : {"0", "1", "2"}) {
    auto service = serve({"--modelid", modelId, "--models", "models"});
    service->writeInput("a line\n");
    EXPECT_FALSE(service->waitExit(200)) << modelId << ": ended before its input did";
    service->closeInput();
    EXPECT_EQ(service->waitExit(kExitWaitMs), 0) << modelId;
  }
}

TEST_F(ZenkoservTest, AppendsToAModulesLogThatExists) {
  test::writeFile(dir_ / "work" / "modules.log", "earlier\n");
  auto service = serve({"--modelid", "2"});
  ASSERT_EQ(service->waitExit(kExitWaitMs), 0);
  const std::string log = readText(dir_ / "work" / "modules.log");
  // The earlier content is followed by a blank CR LF line and then the command line.
  const std::string head = "earlier\n\r\n" + test::zenkoservPath() + " --modelid 2\r\n";
  EXPECT_EQ(log.substr(0, head.size()), head);
  // A later log line holds the program path alone, and the log ends with two CR LF pairs.
  EXPECT_NE(log.find("\r\n" + test::zenkoservPath() + "\r\n"), std::string::npos);
  EXPECT_TRUE(log.ends_with("\r\n\r\n"));
}

}  // namespace
}  // namespace zenko
