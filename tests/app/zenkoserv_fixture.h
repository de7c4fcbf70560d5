#pragma once
// A zenkoserv run by a test: its own runtime, data, working and output
// folders, and the program started in them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/ocr_fixture_nets.h"
#include "tools/service_client.h"

namespace zenko::test {

namespace fs = std::filesystem;

inline constexpr int kExitWaitMs = 15000;  // generous: sanitizer builds start and end slowly
inline const std::string kHello = "{\n    \"data\": null,\n    \"func\": 0\n}";
inline const std::string kStopReply = "{\n    \"code\": 100,\n    \"content\": null\n}";

class ZenkoservTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"run", "data", "work", "out"}) fs::create_directory(dir_ / folder);
    chmod((dir_ / "run").c_str(), 0700);
    // The service inherits these, and the client library in this process
    // reads them too: both meet in this test's own runtime folder.
    setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }

  void enableTestSwitch() {
    fs::create_directories(dir_ / "data" / "zenko");
    writeFile(dir_ / "data" / "zenko" / "config.ini", "[quoocr]\ntest=1\n");
  }

  // The fixture networks and keys in work/models, less the file named
  // `missing`.
  void makeOcrModels(const std::string& missing = "") {
    const fs::path models = dir_ / "work" / "models";
    fs::create_directories(models);
    ASSERT_TRUE(tools::writeOcrFixtureModels(models, tools::OcrFixtureSize::Small));
    if (!missing.empty()) fs::remove(models / missing);
  }

  std::unique_ptr<ChildProcess> serve(const std::vector<std::string>& args,
                                      const std::vector<std::string>& extraEnv = {}) {
    auto child = std::make_unique<ChildProcess>(zenkoservPath(), args, dir_ / "work", dir_ / "out", extraEnv);
    EXPECT_TRUE(child->started());
    return child;
  }

  // A service with pipes but no test switch: connected to its own pipe.
  void connect(tools::ServiceClient& client) { ASSERT_TRUE(client.connect("own", kExitWaitMs)); }

  TempDir dir_;
};

}  // namespace zenko::test
