#include "app/modules_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "host/platform/folders.h"
#include "host/util/file_util.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Runs the diagnostic with a temporary working folder.
class ModulesLogTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(saved_); }

  std::string run() {
    CaptureStdout();
    writeModulesLog();
    return GetCapturedStdout();
  }

  TempDir dir_;
  fs::path saved_;
};

TEST_F(ModulesLogTest, ListsOwnModulesOnStandardOutputOnly) {
  const std::string out = run();
  EXPECT_NE(out.find(programPath().string() + " CP_UTF8\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("/lib/"), std::string::npos) << "system libraries are left out: " << out;
  EXPECT_FALSE(fs::exists("modules.log"));
}

TEST_F(ModulesLogTest, AppendsCommandLineAndListToAnExistingLog) {
  test::writeFile("modules.log", "earlier run\r\n");
  const std::string out = run();
  const std::string log = readWholeFile("modules.log").value();
  const std::string head = "earlier run\r\n\r\n" + programPath().string();
  EXPECT_EQ(log.substr(0, head.size()), head) << "old content kept, then the command line";
  EXPECT_NE(log.find("\r\n" + programPath().string() + "\r\n"), std::string::npos);
  EXPECT_EQ(log.find("/lib/"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
  EXPECT_FALSE(fs::exists("runenv64")) << "nothing is copied without the folder";
}

TEST_F(ModulesLogTest, CopiesEveryModuleIntoRunenv64) {
  test::writeFile("modules.log", "");
  fs::create_directory("runenv64");
  run();
  const fs::path self = fs::path("runenv64") / programPath().filename();
  EXPECT_EQ(readWholeFile(self), readWholeFile(programPath()));
  bool systemCopied = false;
  for (const auto& entry : fs::directory_iterator("runenv64")) {
    systemCopied |= entry.path().filename().string().starts_with("libc.so");
  }
  EXPECT_TRUE(systemCopied) << "system libraries are copied too";
}

TEST_F(ModulesLogTest, DoesNotFollowSymlinks) {
  TempDir elsewhere;
  test::writeFile(elsewhere / "target.log", "untouched");
  fs::create_symlink(elsewhere / "target.log", "modules.log");
  fs::create_directory_symlink(elsewhere.path(), "runenv64");
  run();
  EXPECT_EQ(readWholeFile(elsewhere / "target.log"), "untouched");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
}

TEST(CopyModulesTo, LowerCasesTheName) {
  TempDir dir;
  test::writeFile(dir / "LibThing.SO", "module bytes");
  fs::create_directory(dir / "runenv64");
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_TRUE(copyModulesTo((dir / "LibThing.SO").string()));
  EXPECT_FALSE(copyModulesTo("no-separator"));
  EXPECT_FALSE(copyModulesTo((dir / "missing.so").string()));
  fs::current_path(saved);
  EXPECT_EQ(readWholeFile(dir / "runenv64" / "libthing.so"), "module bytes");
}

}  // namespace
}  // namespace zenko
