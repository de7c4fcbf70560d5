// Every program of ours: --help prints the usage and succeeds; a wrong or
// missing argument prints the usage and ends with 2, writing nothing, so no
// file is ever named after an option.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/ipc/private_runtime.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 30000;

struct ProgramRun {
  int code = -1;
  std::string out;
  std::string err;
  std::vector<std::string> written;  // names that appeared in the working folder
};

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args) {
  test::TempDir work;
  test::TempDir output;
  test::ChildProcess child(std::string(ZENKO_BINARY_DIR) + "/tools/" + program, args, work.path(), output.path());
  child.closeInput();
  ProgramRun run;
  run.code = child.waitExit(kWaitMs).value_or(-1);
  run.out = child.out();
  run.err = child.err();
  for (const fs::directory_entry& entry : fs::directory_iterator(work.path()))
    run.written.push_back(entry.path().filename().string());
  return run;
}

const char* const kPrograms[] = {"zenkoclient", "modelpack",         "brisque_pack",
                                 "niqe_train",  "imghash_reference", "nn_fixture"};

class ProgramUsageTest : public ::testing::Test {
 protected:
  // zenkoclient would otherwise name its pipes in the user's runtime folder.
  test::PrivateRuntime runtime_;
};

TEST_F(ProgramUsageTest, HelpPrintsTheUsageAndSucceeds) {
  for (const char* program : kPrograms) {
    for (const char* help : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(program) + " " + help);
      const ProgramRun run = runProgram(program, {help});
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_TRUE(run.out.starts_with(std::string("usage: ") + program + " ")) << run.out;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(run.written.empty()) << run.written.front();
    }
  }
}

TEST_F(ProgramUsageTest, WrongOrMissingArgumentsPrintTheUsageAndFail) {
  const struct {
    const char* program;
    std::vector<std::string> args;
  } cases[] = {
      // An unknown option, or none of what is needed, for every program.
      {"zenkoclient", {"--bogus"}},
      {"zenkoclient", {}},
      {"modelpack", {"--bogus"}},
      {"modelpack", {}},
      {"brisque_pack", {"--bogus"}},
      {"brisque_pack", {}},
      {"niqe_train", {"--bogus"}},
      {"niqe_train", {}},
      {"imghash_reference", {"--bogus"}},
      {"imghash_reference", {}},
      {"nn_fixture", {"--bogus"}},
      {"nn_fixture", {}},
      // Too many names, or an option where a name belongs.
      {"brisque_pack", {"a.pack", "model.yml", "package", "extra"}},
      {"brisque_pack", {"-o", "a.pack"}},
      {"niqe_train", {"a.inc", "photos", "extra"}},
      {"imghash_reference", {"a.pack"}},
      {"nn_fixture", {"net.txt", "net.param"}},
      {"nn_fixture", {"net.txt", "net.param", "--out", "net.bin"}},
      // modelpack: a pack of no entries, an option for its name, an entry
      // without its file, a list without a pack.
      {"modelpack", {"build", "out.pack"}},
      {"modelpack", {"build", "--json", "index.json"}},
      {"modelpack", {"build", "out.pack", "--scramble", "--json"}},
      {"modelpack", {"list"}},
      // zenkoclient: a value missing, an option as a value, a function that
      // is no number, a wait that is no duration, nothing after "--".
      {"zenkoclient", {"--pipe"}},
      {"zenkoclient", {"--parent", "--pipe", "s"}},
      {"zenkoclient", {"--pipe", "s", "--register", "eight"}},
      {"zenkoclient", {"--pipe", "s", "--wait", "1.5"}},
      {"zenkoclient", {"--pipe", "s", "--share", "id"}},
      {"zenkoclient", {"--pipe", "s", "--"}},
  };
  for (const auto& c : cases) {
    std::string trace = c.program;
    for (const std::string& arg : c.args) trace += " " + arg;
    SCOPED_TRACE(trace);
    const ProgramRun run = runProgram(c.program, c.args);
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_TRUE(run.err.starts_with(std::string("usage: ") + c.program + " ")) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.written.empty()) << run.written.front();
  }
}

}  // namespace
}  // namespace zenko
