/*
 * Builds networks whose computed blob shapes overflow int or size_t arithmetic, and runs the
 * single check that each backend test applies to them. wrapping_shape_cases pairs each network
 * with the layer type that must refuse it and, where needed, an input. expect_refused loads that
 * network into a Net the caller has set up, feeds the input as blob "in", and requires the
 * extraction of "out" to fail with the layer's type in the error output. Huge inputs borrow
 * Untouchable mappings, which reserve address space only, so a layer that read them would fault
 * instead of passing.
 */
#include "tests/nn/wrapping_shapes.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>

namespace zenko::test {

using tools::NetWriter;
using tools::WeightStorage;

Untouchable::Untouchable(size_t bytes) : bytes_(bytes) {
  // PROT_NONE with MAP_NORESERVE reserves address space without committing memory, so gigabytes
  // cost nothing and any access faults; a failed mapping, as for zero bytes, leaves data_ null.
  data_ = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (data_ == MAP_FAILED) data_ = nullptr;
}

Untouchable::~Untouchable() {
  // Only a successful mapping is unmapped.
  if (data_) munmap(data_, bytes_);
}

NetWriter reshape_then_prelu(int w, int h, int d, int c) {
  NetWriter net;
  net.layer("Input", "input", {}, {"input"});
  net.layer("MemoryData", "four", {}, {"values"}, {{0, 4}});
  net.weights({1.f, -2.f, 3.f, -4.f}, WeightStorage::Raw);
  // With the 2^64 + 4 product, the element count wraps to 4 in size_t, which equals the four
  // values from MemoryData, so a size check made after the wrap would see nothing wrong.
  net.layer("Reshape", "reshape", {"values"}, {"shaped"}, {{0, w}, {1, h}, {11, d}, {2, c}});
  net.layer("PReLU", "prelu", {"shaped"}, {"out"}, {{0, 1}});
  net.weights({0.5f}, WeightStorage::Raw);
  return net;
}

namespace {

NetWriter one_layer(const std::string& type, const std::vector<std::string>& bottoms,
                    const std::vector<std::string>& tops, const std::vector<tools::LayerParam>& params) {
  NetWriter net;
  net.layer("Input", "input", {}, {"in"});
  net.layer(type, type, bottoms, tops, params);
  return net;
}

nn::Mat filled(nn::Mat m) {
  m.fill(0.25f);
  return m;
}

// A 1-D blob of `values` floats over address space that is never touched.
WrappingShapeCase untouchable_input(std::string name, NetWriter net, std::string type, int values) {
  // The shared_ptr stored in the case keeps the mapping alive for as long as any copy of the case,
  // and so its borrowing Mat, exists.
  auto backing = std::make_shared<Untouchable>(static_cast<size_t>(values) * sizeof(float));
  nn::Mat input(values, backing->data());
  return {std::move(name), std::move(net), type, input, backing};
}

}  // namespace

std::vector<WrappingShapeCase> wrapping_shape_cases() {
  std::vector<WrappingShapeCase> cases;
  // 34724 x 27905 x 49477 x 384773 = 2^64 + 4.
  cases.push_back(
      {"Reshape to 2^64 + 4 values", reshape_then_prelu(34724, 27905, 49477, 384773), "Reshape", {}, nullptr});
  // h is 34724 x 27905 = 968973220, still within int, so the known factors times a w of 34724
  // again make 2^64 + 4.
  cases.push_back({"Reshape whose -1 stands beside a product of 2^64 + 4",
                   reshape_then_prelu(-1, 34724 * 27905, 49477, 384773),
                   "Reshape",
                   {},
                   nullptr});
  // The input has only 4 values, so an offset near INT_MAX lies outside it, and INT_MAX - 1 plus
  // the parameter of 10 passes INT_MAX in int.
  cases.push_back({"Crop from an offset next to INT_MAX",
                   one_layer("Crop", {"in"}, {"out"}, {{0, INT_MAX - 1}, {3, 10}}), "Crop", filled(nn::Mat(4)),
                   nullptr});
  // The first part takes 2 of the 4 input values, leaving 2 where INT_MAX are asked for, and 2 +
  // INT_MAX overflows int.
  cases.push_back({"Slice whose second part is INT_MAX long",
                   one_layer("Slice", {"in"}, {"first", "out"}, {{0, std::vector<int>{2, INT_MAX}}}), "Slice",
                   filled(nn::Mat(4)), nullptr});
  {
    NetWriter deconv = one_layer("Deconvolution", {"in"}, {"out"}, {{0, 1}, {1, 1}, {3, 4096}, {13, 1}, {6, 1}});
    deconv.weights({1.f}, WeightStorage::Float32);
    // (1048578 - 1) x 4096 + 1 = 2^32 + 4097: the full width wraps to 4097 in int.
    cases.push_back({"Deconvolution whose full width wraps to 4097", deconv, "Deconvolution",
                     filled(nn::Mat(1048578, 1, 1)), nullptr});
  }
  // 3 x 1431655766 = 2^32 + 2.
  cases.push_back(untouchable_input("Concat of three widths that sum to 2^32 + 2",
                                    one_layer("Concat", {"in", "in", "in"}, {"out"}, {{0, 0}}), "Concat", 1431655766));
  // INT_MAX - 4 floats plus the two parameters of 8 make INT_MAX + 12, beyond an int width; as
  // with the Concat case, the input must never be read.
  cases.push_back(untouchable_input("Padding past INT_MAX", one_layer("Padding", {"in"}, {"out"}, {{2, 8}, {3, 8}}),
                                    "Padding", INT_MAX - 4));
  return cases;
}

namespace {

void load_case(const WrappingShapeCase& c, nn::Net& net) {
  // An ASSERT in a void helper returns only from the helper; the caller's ASSERT_NO_FATAL_FAILURE
  // is what stops the case.
  ASSERT_EQ(net.load_param_mem(c.net.param_text().c_str()), 0) << c.name << ": " << net.last_error();
  const nn::DataReaderFromMemory weights(c.net.model_bytes().data(), c.net.model_bytes().size());
  ASSERT_EQ(net.load_model(weights), 0) << c.name << ": " << net.last_error();
}

// The extraction fails, leaves no output and names the failing layer's type.
void expect_extract_refused(const WrappingShapeCase& c, nn::Extractor& ex) {
  nn::Mat out;
  // Layer failures are reported on stderr, which is captured so the refusing layer's type can be
  // looked for.
  testing::internal::CaptureStderr();
  const int ret = ex.extract("out", out);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(ret, 0) << c.name;
  EXPECT_TRUE(out.empty()) << c.name;
  EXPECT_NE(said.find("(" + c.failing_type + ") failed"), std::string::npos) << c.name << ": " << said;
}

}  // namespace

void expect_refused(const WrappingShapeCase& c, nn::Net& net) {
  ASSERT_NO_FATAL_FAILURE(load_case(c, net));
  nn::Extractor ex = net.create_extractor();
  // Reshape cases take their values from MemoryData and feed nothing, so their Input blob is never
  // set.
  if (!c.input.empty()) {
    ASSERT_EQ(ex.input("in", c.input), 0) << c.name;
  }
  expect_extract_refused(c, ex);
}

}  // namespace zenko::test
