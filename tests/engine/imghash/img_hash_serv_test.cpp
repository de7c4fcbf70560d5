#include "engine/imghash/img_hash_serv.h"

#include <gtest/gtest.h>

#include "engine/imghash/img_hash.h"

namespace zenko {
namespace {

using nlohmann::json;

json call(ImgHashServ& service, int func, const json& data) {
  json reply;
  EXPECT_TRUE(service.OnCall(func, data, reply));
  return reply;
}

TEST(ImgHashServ, AnswersEachFunctionItKnows) {
  ImgHash engine;
  ImgHashServ service(&engine);
  const json noWarmUp = {{"code", -1}, {"content", nullptr}, {"version", 5}};
  EXPECT_EQ(call(service, 4, {{"pid", 10}}), noWarmUp);
  EXPECT_EQ(call(service, 4, {{"pid", 11}}), noWarmUp);
  EXPECT_EQ(service.clientPids(), (std::vector<std::uint32_t>{10, 11}));
  EXPECT_EQ(call(service, 5, {{"shareid", "x"}}), (json{{"code", -1}}));
  EXPECT_TRUE(call(service, 6, {{"feat1", ""}, {"feat2", ""}}).is_null());
  EXPECT_TRUE(call(service, 1, {{"pid", 1}}).is_null()) << "the OCR register is not this service's";
  EXPECT_EQ(call(service, 3, nullptr), (json{{"code", 100}, {"content", nullptr}}));
  EXPECT_TRUE(service.stopRequested());
}

}  // namespace
}  // namespace zenko
