#include "host/ipc/image_record.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zenko {
namespace {

// OpenCV's encoding: depth in the low 3 bits, channels - 1 above.
constexpr std::int64_t type(int depth, int channels) { return depth | (channels - 1) << 3; }
constexpr int k8U = 0, k16U = 2, k32F = 5, k64F = 6, k16F = 7;

TEST(CvElemSize, FollowsTheTypeEncoding) {
  struct Case {
    std::int64_t cvtype;
    std::size_t bytes;
  };
  const Case cases[] = {
      {type(k8U, 1), 1},   {type(k8U, 3), 3},  {type(k8U, 4), 4},     {type(k16U, 1), 2},      {type(k32F, 3), 12},
      {type(k64F, 2), 16}, {type(k16F, 1), 2}, {type(k8U, 512), 512}, {type(k16F, 512), 1024}, {-1, 0},
      {4096, 0},           {INT64_MIN, 0},     {INT64_MAX, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(cvElemSize(c.cvtype), c.bytes) << c.cvtype;
}

TEST(ImageRecordFits, OnlyWholeRowsInsideThePayload) {
  constexpr std::int64_t kI32Max = INT32_MAX;
  struct Case {
    const char* name;
    ImageRecord record;
    std::size_t payload;
    bool fits;
  };
  const Case cases[] = {
      {"packed 8UC3", {type(k8U, 3), 10, 5, 30}, 150, true},
      {"padded rows", {type(k8U, 3), 10, 5, 32}, 160, true},
      {"payload larger than the image", {type(k8U, 3), 10, 5, 30}, 1000, true},
      {"payload one byte short", {type(k8U, 3), 10, 5, 32}, 159, false},
      {"step too small for the pixels", {type(k8U, 3), 10, 5, 29}, 1000, false},
      {"step too small for float pixels", {type(k32F, 1), 10, 1, 39}, 1000, false},
      {"float pixels", {type(k32F, 1), 10, 1, 40}, 40, true},
      {"zero step", {type(k8U, 1), 10, 5, 0}, 1000, false},
      {"zero width", {type(k8U, 1), 0, 5, 10}, 1000, false},
      {"zero height", {type(k8U, 1), 10, 0, 10}, 1000, false},
      {"negative width", {type(k8U, 1), -10, 5, 10}, 1000, false},
      {"negative height", {type(k8U, 1), 10, -5, 10}, 1000, false},
      {"negative step", {type(k8U, 1), 10, 5, -10}, 1000, false},
      // 65536 x 65536 is 2^32: zero in 32-bit arithmetic.
      {"step x height wraps 32 bits", {type(k8U, 1), 65536, 65536, 65536}, 1000, false},
      {"largest sizes", {type(k8U, 1), kI32Max, kI32Max, kI32Max}, SIZE_MAX, true},
      {"largest sizes, payload one short",
       {type(k8U, 1), kI32Max, kI32Max, kI32Max},
       std::size_t(kI32Max) * std::size_t(kI32Max) - 1,
       false},
      {"width past int32", {type(k8U, 1), kI32Max + 1, 1, kI32Max}, SIZE_MAX, false},
      {"width wraps to 4 in int32", {type(k8U, 1), (std::int64_t(1) << 32) + 4, 1, 4}, 1000, false},
      {"step past int32", {type(k8U, 1), 4, 1, kI32Max + 1}, SIZE_MAX, false},
      {"unknown type -1", {-1, 10, 5, 10}, 1000, false},
      {"unknown type 4096", {4096, 10, 5, 10}, 1000, false},
  };
  for (const Case& c : cases) EXPECT_EQ(imageRecordFits(c.record, c.payload), c.fits) << c.name;
}

}  // namespace
}  // namespace zenko
