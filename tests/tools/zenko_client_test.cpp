// The zenkoclient program against the real service.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/host/ipc/private_runtime.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/share_memory_write.h"

namespace zenko {
namespace {

using test::ChildProcess;

constexpr int kWaitMs = 15000;

class ZenkoClientTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_DATA_HOME", dir_.path().c_str(), 1); }

  test::PrivateRuntime runtime_;
  test::TempDir dir_;
};

TEST_F(ZenkoClientTest, RoundTripStartsRegistersAndStopsTheService) {
  ChildProcess client(test::zenkoclientPath(),
                      {"--parent", "p", "--pipe", "s", "--register", "8", R"({"func": 3})", "--",
                       test::zenkoservPath(), "--modelid", "2", "--parentserv", "p", "--clientserv", "s"},
                      dir_.path(), dir_.path());
  ASSERT_EQ(client.waitExit(kWaitMs), 0) << client.err();
  const std::string out = client.out();
  EXPECT_NE(out.find("hello: {\n    \"data\": null,\n    \"func\": 0\n}\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"note\": \"Don't know whether inference"), std::string::npos) << out;
  EXPECT_NE(out.find("{\n    \"code\": 100,\n    \"content\": null\n}\n\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("service exit code: 0\n")) << out;
}

TEST_F(ZenkoClientTest, SendsTypedRequestsAndSharesFileBytes) {
  const std::string id = test::uniqueShareId("client");
  test::writeFile(dir_ / "pixels", "0123456789");
  ChildProcess service(test::zenkoservPath(), {"--modelid", "2", "--parentserv", "p", "--clientserv", "s"},
                       dir_.path(), dir_.path(), {}, "service-");
  ChildProcess client(test::zenkoclientPath(), {"--pipe", "s", "--share", id, (dir_ / "pixels").string()},
                      dir_.path(), dir_.path(), {}, "client-");
  client.writeInput("{\"func\": 99}\n");
  ASSERT_TRUE(client.waitForOutput("null\n\n", kWaitMs)) << client.err();

  // The block is written before the first request goes out.
  ShareMemoryDll::ShareMemoryRead block(id);
  ASSERT_TRUE(block.isOpen());
  ShareMemoryDll::CShareMemoryCallback allocator;
  ShareMemoryDll::Buffer payload;
  ASSERT_EQ(block.read(payload, allocator), 10u);
  EXPECT_EQ(std::string(payload.get(), 10), "0123456789");

  client.writeInput("{\"func\": 3}\n");
  client.closeInput();
  EXPECT_EQ(client.waitExit(kWaitMs), 0);
  EXPECT_EQ(service.waitExit(kWaitMs), 0);
  EXPECT_FALSE(ShareMemoryDll::ShareMemoryRead(id).isOpen()) << "the client removes its blocks";
}

}  // namespace
}  // namespace zenko
