// Networks loaded from pack entries, whichever way each entry is stored.
#include <gtest/gtest.h>

#include "modelpack/model_pack_reader.h"
#include "modelpack/pack_net_loading.h"
#include "tests/modelpack/pack_test_support.h"
#include "tests/support/temp_dir.h"
#include "tools/model_pack_writer.h"

namespace zenko {
namespace {

using tools::ModelPackWriter;

// Each test has the writer save a pack to path_ in a fresh temporary directory, then reads it back
// through open(), so no pack is left over between tests.
class PackNetLoadingTest : public ::testing::Test {
 protected:
  // Opens the pack the writer makes; the reader's entries stay valid after it goes.
  ModelPackReader open(const ModelPackWriter& writer) {
    // EXPECT rather than ASSERT, because gtest allows ASSERT_* only in functions that return void;
    // a failure here is recorded and the test goes on.
    EXPECT_TRUE(writer.save(path_));
    ModelPackReader reader;
    EXPECT_TRUE(reader.open(path_));
    return reader;
  }

  // Declared before path_ on purpose: members are initialised in declaration order, and path_ is
  // built from dir_.
  test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "pack.bin";
};

// All four mixes of plain and scrambled storage for the two entries must load a network whose run
// gives mixNet's known output.
TEST_F(PackNetLoadingTest, EveryStorageGivesTheSameNetwork) {
  const tools::NetWriter net = test::mixNet();
  for (bool paramScrambled : {false, true})
    for (bool weightsScrambled : {false, true}) {
      SCOPED_TRACE(testing::Message() << "param scrambled " << paramScrambled << ", weights scrambled "
                                      << weightsScrambled);
      ModelPackReader reader = open(ModelPackWriter()
                                        .add(kParamEntry, net.param_text(), paramScrambled)
                                        .add(kWeightsEntry, test::weightBytes(net), weightsScrambled));
      nn::Net loaded;
      // The param entry is loaded before the weights entry, into the same net.
      ASSERT_TRUE(loadParamEntry(loaded, reader.openEntry(kParamEntry, 0)));
      ASSERT_TRUE(loadWeightsEntry(loaded, reader.openEntry(kWeightsEntry, 0)));
      test::expectMixNetOutput(test::runMixNet(loaded));
    }
}

// The bytes that follow a short weights entry (here the next entry's) must
// not be read as its weights.
TEST_F(PackNetLoadingTest, AWeightsEntryOneByteShortFails) {
  // The last byte of the weights is moved to the front of the following entry, so the pack still
  // holds every weight byte in a row. With N weight bytes, the first entry holds N-1 and the next
  // starts with byte N, so a reader that ran past the entry's end would find that byte and wrongly
  // succeed.
  const tools::NetWriter net = test::mixNet();
  std::string weights = test::weightBytes(net);
  const std::string next = weights.substr(weights.size() - 1) + "tail of the next entry";
  weights.pop_back();
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "plain");
    ModelPackReader reader = open(ModelPackWriter()
                                      .add(kParamEntry, net.param_text(), scrambled)
                                      .add(kWeightsEntry, weights, scrambled)
                                      .add(kWeightsEntry, next, scrambled));
    nn::Net loaded;
    ASSERT_TRUE(loadParamEntry(loaded, reader.openEntry(kParamEntry, 0)));
    EXPECT_FALSE(loadWeightsEntry(loaded, reader.openEntry(kWeightsEntry, 0)));
  }
}

// An Input and a ReLU have no weights, so an empty weights entry must be accepted, whether plain
// or scrambled.
TEST_F(PackNetLoadingTest, ANetworkWithoutWeightsLoadsEitherWay) {
  tools::NetWriter net;
  net.layer("Input", "data", {}, {"in"}, {{0, 2}, {1, 1}, {2, 1}});
  net.layer("ReLU", "relu", {"in"}, {"out"});
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "plain");
    ModelPackReader reader =
        open(ModelPackWriter().add(kParamEntry, net.param_text(), scrambled).add(kWeightsEntry, "", scrambled));
    nn::Net loaded;
    ASSERT_TRUE(loadParamEntry(loaded, reader.openEntry(kParamEntry, 0)));
    EXPECT_TRUE(loadWeightsEntry(loaded, reader.openEntry(kWeightsEntry, 0)));
  }
}

TEST_F(PackNetLoadingTest, AMissingEntryFails) {
  // The param text is only its header line, and no weights entry is added.
  ModelPackReader reader = open(ModelPackWriter().add(kParamEntry, "7767517\n", false));
  nn::Net loaded;
  // A null entry is refused rather than read.
  EXPECT_FALSE(loadParamEntry(loaded, nullptr));
  EXPECT_FALSE(loadParamEntry(loaded, reader.openEntry(kParamEntry, 0)));  // no layers: refused
  // kWeightsEntry was never added, so whatever openEntry returns for it must make the load fail.
  EXPECT_FALSE(loadWeightsEntry(loaded, reader.openEntry(kWeightsEntry, 0)));
}

}  // namespace
}  // namespace zenko
