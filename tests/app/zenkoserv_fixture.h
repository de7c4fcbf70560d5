#pragma once
// A zenkoserv run by a test: its own runtime, data, working and output
// folders, and the program started in them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/ocr_fixture_nets.h"
#include "tools/parent_pipe.h"
#include "tools/service_client.h"

namespace zenko::test {

namespace fs = std::filesystem;

inline constexpr int kExitWaitMs = 15000;  // generous: sanitizer builds start and end slowly
// A start may first load large libraries (libtorch for type 8), which takes
// a sanitizer build on a busy machine well over kExitWaitMs.
inline constexpr int kStartWaitMs = 60000;
inline const std::string kHello = "{\n    \"data\": null,\n    \"func\": 0\n}";
inline constexpr int kClientWaitMs = 60000;
inline const std::string kStopReply = "{\n    \"code\": 100,\n    \"content\": null\n}";

// A request text for zenkoclient.
inline std::string request(int func, const nlohmann::json& data) {
  return nlohmann::json{{"func", func}, {"data", data}}.dump();
}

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
    auto child = std::make_unique<ChildProcess>(program_, args, dir_ / "work", dir_ / "out", extraEnv);
    EXPECT_TRUE(child->started());
    return child;
  }

  // A service with pipes but no test switch: connected to its own pipe.
  void connect(tools::ServiceClient& client) { ASSERT_TRUE(client.connect("own", kExitWaitMs)); }

  // Starts the service with `args` and its pipes, has zenkoclient register
  // (function 8) and send `requests`, and gives the replies in order (the
  // register reply first). The requests must end with a stop: the service's
  // exit code is checked too.
  std::vector<nlohmann::json> ask(const std::vector<std::string>& args, const std::vector<std::string>& requests,
                                  const std::vector<std::string>& env = {}) {
    tools::ParentPipe parent;
    EXPECT_TRUE(parent.start("parent"));
    std::vector<std::string> serviceArgs = args;
    serviceArgs.insert(serviceArgs.end(), {"--parentserv", "parent", "--clientserv", "own"});
    service_ = serve(serviceArgs, env);
    // The hello comes once the engine is made and the own pipe listens.
    EXPECT_TRUE(parent.waitMessage(0, kStartWaitMs));

    std::vector<std::string> clientArgs = {"--pipe", "own", "--register", "8"};
    clientArgs.insert(clientArgs.end(), requests.begin(), requests.end());
    ChildProcess client(zenkoclientPath(), clientArgs, dir_ / "work", dir_ / "out", {}, "client-");
    EXPECT_EQ(client.waitExit(kClientWaitMs), 0) << client.err();
    EXPECT_EQ(service_->waitExit(kExitWaitMs), 0) << service_->err();

    std::vector<nlohmann::json> replies;
    const std::string out = client.out();
    for (std::size_t start = 0, end; (end = out.find("\n\n", start)) != std::string::npos; start = end + 2) {
      replies.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    }
    EXPECT_EQ(replies.size(), requests.size() + 1) << out;
    return replies;
  }

  // A session with a service, request by request, for tests that act
  // between requests or time each one. start() starts the service with
  // `args` and its pipes and connects to it (the test's process stays
  // unregistered); call() answers within `kPromptMs` or fails the test;
  // stop() stops it and checks its exit code.
  static constexpr int kPromptMs = 20000;
  void start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    session_ = std::make_unique<Session>();
    ASSERT_TRUE(session_->parent.start("parent"));
    std::vector<std::string> serviceArgs = args;
    serviceArgs.insert(serviceArgs.end(), {"--parentserv", "parent", "--clientserv", "own"});
    service_ = serve(serviceArgs, env);
    ASSERT_TRUE(session_->parent.waitMessage(0, kStartWaitMs)) << service_->err();
    connect(session_->client);
  }
  nlohmann::json call(int func, const nlohmann::json& data) {
    const std::optional<nlohmann::json> reply = session_->client.request(func, data, kPromptMs);
    EXPECT_TRUE(reply) << "no reply to " << request(func, data);
    return reply.value_or(nlohmann::json("no reply"));
  }
  void stop() {
    EXPECT_EQ(call(3, nullptr), nlohmann::json::parse(kStopReply));
    EXPECT_EQ(service_->waitExit(kExitWaitMs), 0) << service_->err();
    session_.reset();
  }

  TempDir dir_;
  std::string program_ = zenkoservPath();  // the program serve() starts
  std::unique_ptr<ChildProcess> service_;  // the last one ask() or start() started

 private:
  struct Session {
    tools::ParentPipe parent;
    tools::ServiceClient client;
  };
  std::unique_ptr<Session> session_;
};

}  // namespace zenko::test
