#include "engine/quorix_serv.h"

#include <gtest/gtest.h>

#include "engine/quorix_engine.h"

namespace zenko {
namespace {

using nlohmann::json;

json call(QuorixServ& service, int func, const json& data) {
  json reply;
  EXPECT_TRUE(service.OnCall(func, data, reply));
  return reply;
}

class QuorixServTest : public ::testing::Test {
 protected:
  QuoQuorix engine_;
  QuorixServ service_{&engine_};
};

TEST_F(QuorixServTest, RegisterAnswersTheNoteOnceAndThenFromTheCache) {
  const json first = call(service_, 8, {{"pid", 1}});
  EXPECT_EQ(first["code"], 100);
  EXPECT_EQ(first["version"], 5);
  EXPECT_EQ(first["content"]["note"], QuorixServ::kRegisterNote);
  ASSERT_TRUE(first["content"]["infer_time"].is_number_float());
  EXPECT_GE(first["content"]["infer_time"].get<double>(), 0.0);
  // 11 and 13 share the cache with 8: the same content, time included.
  EXPECT_EQ(call(service_, 11, {{"pid", 2}}), first);
  EXPECT_EQ(call(service_, 13, {{"pid", 2}}), first);
  EXPECT_EQ(service_.clientPids(), (std::vector<std::uint32_t>{1, 2, 2}));
}

TEST_F(QuorixServTest, UncachedRegisterAnswersAFreshTimeOnly) {
  for (int func : {15, 16}) {
    const json reply = call(service_, func, {{"pid", func}});
    EXPECT_EQ(reply["code"], 100) << func;
    EXPECT_EQ(reply["version"], 5) << func;
    EXPECT_EQ(reply["content"].size(), 1u) << func;
    EXPECT_TRUE(reply["content"]["infer_time"].is_number()) << func;
  }
  // The cache is untouched: function 8 still makes the note.
  EXPECT_EQ(call(service_, 8, {{"pid", 1}})["content"]["note"], QuorixServ::kRegisterNote);
  EXPECT_EQ(service_.clientPids(), (std::vector<std::uint32_t>{15, 16, 1}));
}

TEST_F(QuorixServTest, RegisterWithoutAPidIsAnErrorAndRegistersNothing) {
  for (int func : {8, 15}) {
    const json reply = call(service_, func, {{"id", 1}});
    EXPECT_EQ(reply["code"], -1) << func;
    EXPECT_EQ(reply["error"]["msg"], "runProcess C++ exception") << func;
  }
  EXPECT_TRUE(service_.clientPids().empty());
}

TEST_F(QuorixServTest, JobsNotBuiltAreUnknownAndStopStops) {
  for (int func : {5, 9, 10, 12, 14, 17, 18, 19, 20, 21}) {
    EXPECT_TRUE(call(service_, func, {{"imgfile", "a"}}).is_null()) << func;
  }
  EXPECT_EQ(call(service_, 3, nullptr), (json{{"code", 100}, {"content", nullptr}}));
  EXPECT_TRUE(service_.stopRequested());
}

TEST(QuoQuorix, InitStoresTypeAndPathAndFailsTheKindsItCannotLoadYet) {
  const std::pair<int, bool> cases[] = {{0, true}, {2, true}, {3, true}, {4, true}, {5, true},
                                        {6, false}, {7, true}, {8, false}, {9, false}, {42, true}};
  for (const auto& [type, result] : cases) {
    QuoQuorix engine;
    EXPECT_EQ(engine.init(type, u"pack.bin", u""), result) << type;
    EXPECT_EQ(engine.modelType(), type);
    EXPECT_EQ(std::u16string(engine.modelPath()), u"pack.bin") << "stored even when init fails";
  }
}

}  // namespace
}  // namespace zenko
