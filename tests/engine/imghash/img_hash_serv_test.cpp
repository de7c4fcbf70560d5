#include "engine/imghash/img_hash_serv.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "engine/imghash/feature_text.h"
#include "engine/imghash/img_hash.h"

namespace zenko {
namespace {

using nlohmann::json;

json call(ImgHashServ& service, int func, const json& data) {
  json reply;
  EXPECT_TRUE(service.OnCall(func, data, reply));
  return reply;
}

TEST(ImgHashServ, UnloadedEngineFailsTheWarmUpAndTheFailureIsReplayed) {
  ImgHash engine;
  ImgHashServ service(&engine);
  testing::internal::CaptureStdout();
  const json first = call(service, 4, {{"pid", 10}});
  EXPECT_TRUE(testing::internal::GetCapturedStdout().find("probe_time = 0\n") != std::string::npos);
  EXPECT_EQ(first["code"], kReplyFailure);
  EXPECT_EQ(first["version"], 5);
  EXPECT_EQ(first["content"].size(), 1u) << first;
  EXPECT_TRUE(first["content"]["infer_time"].is_number_float()) << first;
  EXPECT_EQ(call(service, 4, {{"pid", 11}}), first) << "the first warm-up is replayed";
  EXPECT_EQ(service.clientPids(), (std::vector<std::uint32_t>{10, 11}));
}

TEST(ImgHashServ, SimilarityOfTwoFeatureTexts) {
  ImgHash engine;
  ImgHashServ service(&engine);
  std::vector<float> values(1024);
  for (int i = 0; i < 1024; ++i) values[i] = 0.5f + static_cast<float>(i % 7);
  const std::string text = formatFeatureHex(values.data());
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string zero = formatFeatureHex(std::vector<float>(1024, 0.0f).data());

  for (const auto& [a, b] : {std::pair{text, text}, std::pair{text, upper}}) {
    const json reply = call(service, 6, {{"feat1", a}, {"feat2", b}});
    EXPECT_EQ(reply["code"], kReplySuccess);
    // The same vector twice: its three sums are equal, and only the square
    // roots and the division round.
    EXPECT_NEAR(reply["similarity"].get<double>(), 1.0, 1e-6);
  }
  const json noFeature = {{"code", kReplyFailure}};
  EXPECT_EQ(call(service, 6, {{"feat1", text}, {"feat2", text.substr(1)}}), noFeature);
  EXPECT_EQ(call(service, 6, {{"feat1", text + "0"}, {"feat2", text}}), noFeature);
  EXPECT_EQ(call(service, 6, {{"feat1", zero}, {"feat2", text}}), noFeature) << "a zero vector has no similarity";
  EXPECT_EQ(call(service, 6, {{"feat1", text}, {"feat2", 5}})["error"]["msg"], "runProcess C++ exception");
}

}  // namespace
}  // namespace zenko
