// The modelpack program: a pack built from .param/.bin files, listed, and
// giving the same network as the files.
#include <gtest/gtest.h>

#include "modelpack/model_pack_reader.h"
#include "modelpack/pack_net_loading.h"
#include "tests/modelpack/pack_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

// Runs the program to its end; its exit code.
int runModelpack(const test::TempDir& dir, const std::vector<std::string>& args, std::string* out = nullptr) {
  test::ChildProcess child(ZENKO_BINARY_DIR "/tools/modelpack", args, dir.path(), dir.path());
  child.closeInput();
  const std::optional<int> code = child.waitExit(30000);
  if (out) *out = child.out();
  return code.value_or(-1);
}

TEST(ModelPackToolTest, BuildsAPackFromFilesAndListsIt) {
  test::TempDir dir;
  ASSERT_TRUE(test::mixNet().save(dir / "mix.param", dir / "mix.bin"));
  test::writeFile(dir / "index.json", R"({"list": [{"uniqueid": 4, "binidx": 0, "paridx": 0}]})");
  const std::string pack = (dir / "mix.pack").string();
  ASSERT_EQ(runModelpack(dir, {"build", pack, "--scramble", "--json", "index.json", "--plain", "--param", "mix.param",
                               "--bin", "mix.bin"}),
            0);

  std::string listing;
  ASSERT_EQ(runModelpack(dir, {"list", pack}, &listing), 0);
  EXPECT_NE(listing.find("entryCount 3"), std::string::npos) << listing;
  EXPECT_NE(listing.find("entry 0: json 0, scrambled"), std::string::npos) << listing;
  EXPECT_NE(listing.find("entry 1: param 0, plain"), std::string::npos) << listing;
  EXPECT_NE(listing.find("entry 2: weights 0, plain"), std::string::npos) << listing;
  EXPECT_NE(listing.find(R"(list: [{"binidx":0,"paridx":0,"uniqueid":4}])"), std::string::npos) << listing;
  EXPECT_NE(listing.find("param 0: Input Convolution"), std::string::npos) << listing;

  ModelPackReader reader;
  ASSERT_TRUE(reader.open(pack));
  nn::Net fromPack, fromFiles;
  ASSERT_TRUE(loadParamEntry(fromPack, reader.openModelEntry(kParamEntry, 4)));
  ASSERT_TRUE(loadWeightsEntry(fromPack, reader.openModelEntry(kWeightsEntry, 4)));
  ASSERT_EQ(fromFiles.load_param((dir / "mix.param").c_str()), 0);
  ASSERT_EQ(fromFiles.load_model((dir / "mix.bin").c_str()), 0);
  EXPECT_EQ(test::runMixNet(fromPack), test::runMixNet(fromFiles));
  test::expectMixNetOutput(test::runMixNet(fromPack));
}

TEST(ModelPackToolTest, RefusesWhatItCannotDo) {
  test::TempDir dir;
  test::writeFile(dir / "junk", "not a pack at all, long enough to be read");
  EXPECT_EQ(runModelpack(dir, {"list", "junk"}), 1);
  EXPECT_EQ(runModelpack(dir, {"build", "out.pack", "--param", "missing.param"}), 1);
  EXPECT_EQ(runModelpack(dir, {"build", "out.pack", "--weights", "x"}), 2);
}

}  // namespace
}  // namespace zenko
