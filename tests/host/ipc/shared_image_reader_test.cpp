#include "host/ipc/shared_image_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/host/ipc/block_fixture.h"

namespace zenko {
namespace {

using nlohmann::json;
using SharedImageTest = test::BlockFixture;

constexpr int kCv8UC3 = 16;

json request(const std::string& shareId, json width = 4, json height = 3, json step = 12) {
  return {{"cvtype", kCv8UC3}, {"width", width}, {"height", height}, {"step", step}, {"shareid", shareId}};
}

TEST_F(SharedImageTest, RecordOverTheCopiedPixels) {
  const std::string id = test::uniqueShareId("image");
  SharedMemoryBlock written = makeBlock(id, 40);  // 3 rows of 12 bytes, 4 spare
  std::optional<ServImageMat> image = readSharedImage(request(id));
  ASSERT_TRUE(image);
  const KestrelMat& mat = image->mat();
  EXPECT_EQ(mat.type, kCv8UC3);
  EXPECT_EQ(mat.width, 4);
  EXPECT_EQ(mat.height, 3);
  EXPECT_EQ(mat.step, 12);
  EXPECT_FALSE(mat.ownsData) << "engines never free the service's copy";
  ASSERT_NE(mat.data, nullptr);
  EXPECT_FALSE(mat.data >= written.writableData() && mat.data < written.writableData() + written.mappedSize())
      << "a private copy, not the shared block";
  for (std::size_t i = 0; i < 36; ++i) ASSERT_EQ(mat.data[i], test::patternByte(i)) << i;

  written.writableData()[32] ^= 0xff;
  EXPECT_EQ(mat.data[0], test::patternByte(0)) << "the parent may reuse the block meanwhile";

  ServImageMat moved = std::move(*image);
  EXPECT_EQ(moved.mat().data[35], test::patternByte(35));
  moved.release();
  EXPECT_EQ(moved.mat().data, nullptr);
}

TEST_F(SharedImageTest, NumbersConvertLikeInts) {
  const std::string id = test::uniqueShareId("convert");
  makeBlock(id, 36);
  // 4.9 -> 4 and true -> 1: one row of 4 pixels.
  std::optional<ServImageMat> image = readSharedImage(request(id, 4.9, true, 12.0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->mat().width, 4);
  EXPECT_EQ(image->mat().height, 1);
  EXPECT_EQ(image->mat().step, 12);
}

TEST_F(SharedImageTest, RecordsThatDoNotFitTheBlockAreRefused) {
  const std::string id = test::uniqueShareId("refuse");
  makeBlock(id, 36);
  struct Case {
    const char* name;
    json data;
  };
  const Case cases[] = {
      {"one row too many", request(id, 4, 4, 12)},
      {"step too small", request(id, 4, 3, 11)},
      {"negative height", request(id, 4, -3, 12)},
      {"width that wraps to 4 as an int", request(id, (std::int64_t(1) << 32) + 4, 3, 12)},
      {"step x height that wraps to 0 as an int", request(id, 1, 65536, 65536)},
      {"huge float", request(id, 1e300, 3, 12)},
      {"huge unsigned", request(id, std::uint64_t(-1), 3, 12)},
      {"no such block", request(test::uniqueShareId("absent"))},
  };
  for (const Case& c : cases) EXPECT_FALSE(readSharedImage(c.data)) << c.name;
  json unknownType = request(id);
  unknownType["cvtype"] = 4096;
  EXPECT_FALSE(readSharedImage(unknownType));
}

TEST_F(SharedImageTest, MalformedRequestsThrowTheJsonTypeError) {
  const std::string id = test::uniqueShareId("json");
  makeBlock(id, 36);
  std::vector<json> cases = {json::array({1, 2}), json(), json("text"), json(7)};
  for (const char* key : {"cvtype", "width", "height", "step", "shareid"}) {
    json missing = request(id);
    missing.erase(key);
    cases.push_back(missing);
    json wrong = request(id);
    wrong[key] = std::string(key) == "shareid" ? json(5) : json("5");
    cases.push_back(wrong);
  }
  for (const json& data : cases) {
    EXPECT_THROW(readSharedImage(data), json::type_error) << data.dump();
  }
}

}  // namespace
}  // namespace zenko
