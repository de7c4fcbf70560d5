// VkMat, allocators, VkCompute and Pipeline on lavapipe.
#include <gtest/gtest.h>

#include <cstring>

#include "nn/vulkan/glsl_compiler.h"
#include "nn/vulkan/gpu.h"
#include "nn/vulkan/pipeline.h"
#include "nn/vulkan/vk_compute.h"
#include "nn/vulkan/vk_mat.h"
#include "tests/nn/vulkan/vulkan_compare.h"

namespace zenko::test {
namespace {

class ComputeTest : public VulkanLayerTest {
 protected:
  void SetUp() override {
    vkdev = nn::get_gpu_device(0);
    ASSERT_NE(vkdev, nullptr);
  }
  // fp16 selects half-precision storage on the device. Int8 storage is always off, so uploads stay
  // float or half.
  nn::Option options(bool fp16) const {
    nn::Option opt;
    opt.use_fp16_storage = fp16;
    opt.use_int8_storage = false;
    return opt;
  }
  const nn::VulkanDevice* vkdev = nullptr;
};

TEST_F(ComputeTest, UploadAndDownloadKeepValuesInBothStorageForms) {
  std::mt19937 rng(1);
  const nn::Mat src = random_mat(rng, 13, 7, 5, -100.f, 100.f);
  for (bool fp16 : {false, true}) {
    nn::VkCompute cmd(vkdev);
    nn::VkMat gpu;
    nn::Mat back;
    ASSERT_EQ(cmd.record_upload(src, gpu, options(fp16)), 0);
    // Device element size follows the option, 2 bytes for half and 4 for float. The downloaded
    // host Mat is float either way.
    EXPECT_EQ(gpu.elemsize, fp16 ? 2u : 4u);
    EXPECT_EQ(gpu.dims, 3);
    ASSERT_EQ(cmd.record_download(gpu, back, options(fp16)), 0);
    ASSERT_EQ(cmd.submit_and_wait(), 0);
    EXPECT_EQ(back.elemsize, 4u);
    // Half precision keeps 11 significant bits: 0.05 at 100.
    EXPECT_LE(max_diff(src, back), fp16 ? 0.05f : 0.f) << "fp16 " << fp16;
  }
}

TEST_F(ComputeTest, PackedFloatsAreUnpackedOnUpload) {
  // Two packed channels of 16 bytes each hold 4 floats per pixel, so the upload must produce 8
  // plain channels.
  nn::Mat packed(3, 2, 2, 16u, 4);  // 8 channels packed by 4
  auto* p = static_cast<float*>(packed.data);
  for (int q = 0; q < 2; q++)
    for (int i = 0; i < 6 * 4; i++) p[q * packed.cstep * 4 + i] = static_cast<float>(q * 100 + i);
  nn::Mat expected;
  // The CPU unpacking is the reference for what the upload must produce.
  nn::convert_packing(packed, expected, 1, options(false));
  nn::VkCompute cmd(vkdev);
  nn::VkMat gpu;
  nn::Mat back;
  ASSERT_EQ(cmd.record_upload(packed, gpu, options(false)), 0);
  EXPECT_EQ(gpu.c, 8);
  EXPECT_EQ(gpu.elempack, 1);
  ASSERT_EQ(cmd.record_download(gpu, back, options(false)), 0);
  ASSERT_EQ(cmd.submit_and_wait(), 0);
  EXPECT_EQ(max_diff(expected, back), 0.f);
}

TEST_F(ComputeTest, ByteRowsTravelUnchangedAndDownloadIntoBorrowedMemory) {
  // Interleaved 8-bit pixels, as the upscalers move image rows.
  const int w = 9, h = 4, channels = 3;
  std::vector<unsigned char> pixels(w * h * channels), out(w * h * channels + 8, 0xee);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<unsigned char>(i * 7);
  // Each element is one 3-byte pixel. The fp16 option must leave these bytes alone, and the device
  // elemsize stays 3.
  const nn::Mat rows(w, h, pixels.data(), static_cast<size_t>(channels), channels);
  // target borrows out from offset 4, leaving 4 guard bytes of 0xee before it and 4 after it.
  nn::Mat target(w, h, out.data() + 4, static_cast<size_t>(channels), channels);
  nn::VkCompute cmd(vkdev);
  nn::VkMat gpu;
  ASSERT_EQ(cmd.record_upload(rows, gpu, options(true)), 0);
  EXPECT_EQ(gpu.elemsize, 3u);
  ASSERT_EQ(cmd.record_download(gpu, target, options(true)), 0);
  ASSERT_EQ(cmd.submit_and_wait(), 0);
  // The download must write into the borrowed memory, not swap in a new data pointer.
  EXPECT_EQ(target.data, out.data() + 4);
  EXPECT_EQ(std::memcmp(out.data() + 4, pixels.data(), pixels.size()), 0);
  // Nothing outside the borrowed range was touched.
  for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], 0xee);
  for (size_t i = 4 + pixels.size(); i < out.size(); i++) EXPECT_EQ(out[i], 0xee);
}

TEST_F(ComputeTest, RecordedBlobsOutliveTheCallersReferences) {
  std::mt19937 rng(2);
  const nn::Mat src = random_mat(rng, 64, 32, 3);
  nn::VkCompute cmd(vkdev);
  nn::Mat back;
  {
    nn::VkMat gpu, copy;
    ASSERT_EQ(cmd.record_upload(src, gpu, options(false)), 0);
    // gpu and copy go out of scope before submission. The recorded commands must keep their
    // buffers alive until submit_and_wait finishes.
    ASSERT_EQ(cmd.record_clone(gpu, copy, options(false)), 0);
    ASSERT_EQ(cmd.record_download(copy, back, options(false)), 0);
  }
  ASSERT_EQ(cmd.submit_and_wait(), 0);
  EXPECT_EQ(max_diff(src, back), 0.f);
}

// The kernel writes base + step * i for i below n. base is specialisation constant 0, n and step
// are push constants, and the workgroup size comes from specialisation ids 233 to 235.
const char* const kFillKernel = R"(#version 450
layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;
layout (constant_id = 0) const float base = 0;
layout (binding = 0) writeonly buffer out_blob { float out_data[]; };
layout (push_constant) uniform parameter { int n; float step; } p;
void main() {
  int i = int(gl_GlobalInvocationID.x);
  if (i >= p.n) return;
  out_data[i] = base + p.step * float(i);
}
)";

TEST_F(ComputeTest, PipelineFromGlslTakesSpecialisationAndPushConstants) {
  nn::Pipeline pipeline(vkdev);
  pipeline.set_optimal_local_size_xyz(16, 1, 1);
  std::vector<nn::vk_specialization_type> spec(1);
  spec[0].f = 10.f;
  // spec[0] feeds constant_id 0, so base is 10 in this pipeline.
  ASSERT_EQ(pipeline.create(kFillKernel, options(false), spec), 0);
  EXPECT_EQ(pipeline.binding_count(), 1);
  // The pipeline finds one buffer binding and two push constants, n and step.
  EXPECT_EQ(pipeline.push_constant_count(), 2);
  nn::VkAllocator* blob = vkdev->acquire_blob_allocator();
  nn::VkMat out(100, 4u, 1, blob);
  ASSERT_FALSE(out.empty());
  std::vector<nn::vk_constant_type> k(2);
  k[0].i = 100;
  k[1].f = 0.5f;
  nn::VkCompute cmd(vkdev);
  nn::Mat back;
  // out gives the dispatch extent of 100 elements. Invocations at or past p.n = 100 return early.
  ASSERT_EQ(cmd.record_pipeline(&pipeline, {out}, k, out), 0);
  ASSERT_EQ(cmd.record_clone(out, back, options(false)), 0);
  ASSERT_EQ(cmd.submit_and_wait(), 0);
  // The expected value is 10 + 0.5 i, for example 59.5 at i = 99.
  for (int i = 0; i < 100; i++) EXPECT_FLOAT_EQ(back[i], 10.f + 0.5f * i);
  // The VkMat is released before its allocator goes back to the device.
  out.release();
  vkdev->reclaim_blob_allocator(blob);
}

TEST_F(ComputeTest, LiteralWorkgroupSizeIsReplaced) {
  // A module that declares 1 x 1 x 1 runs with the size the pipeline chose.
  const char* source = R"(#version 450
layout (local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
layout (binding = 0) writeonly buffer out_blob { float out_data[]; };
void main() { out_data[gl_GlobalInvocationID.x] = float(gl_LocalInvocationID.x); }
)";
  std::vector<std::uint32_t> words;
  ASSERT_EQ(nn::compile_spirv_module(source, options(false), words), 0);
  nn::Pipeline pipeline(vkdev);
  pipeline.set_local_size_xyz(8, 1, 1);
  // The size argument is in bytes, four per SPIR-V word.
  ASSERT_EQ(pipeline.create(words.data(), words.size() * 4, {}), 0);
  nn::VkCompute cmd(vkdev);
  nn::Mat zeros(16);
  zeros.fill(-1.f);
  nn::VkMat out;
  nn::Mat back;
  ASSERT_EQ(cmd.record_clone(zeros, out, options(false)), 0);
  ASSERT_EQ(cmd.record_pipeline(&pipeline, {out}, {}, 16, 1, 1), 0);
  ASSERT_EQ(cmd.record_clone(out, back, options(false)), 0);
  ASSERT_EQ(cmd.submit_and_wait(), 0);
  // With local size 8, gl_LocalInvocationID.x cycles 0..7 over 16 invocations, so element i is i
  // mod 8. Keeping the literal 1x1x1 would give all zeros.
  for (int i = 0; i < 16; i++) EXPECT_EQ(back[i], static_cast<float>(i % 8));
}

TEST_F(ComputeTest, OptimalLocalSizeStaysWithinTheDeviceLimits) {
  const auto& limits = vkdev->info().limits;
  nn::Pipeline pipeline(vkdev);
  pipeline.set_optimal_local_size_xyz(32, 32, 3);  // 3072 invocations
  EXPECT_LE(pipeline.local_size_x * pipeline.local_size_y * pipeline.local_size_z,
            limits.maxComputeWorkGroupInvocations);
  // x stays at least 8 and z keeps the requested 3 while the product is cut to fit.
  EXPECT_GE(pipeline.local_size_x, 8u);
  EXPECT_EQ(pipeline.local_size_z, 3u);
  // One huge dimension is clamped to that axis's maximum.
  pipeline.set_optimal_local_size_xyz(100000, 1, 1);
  EXPECT_LE(pipeline.local_size_x, limits.maxComputeWorkGroupSize[0]);
}

TEST_F(ComputeTest, IdenticalVariantsShareOnePipeline) {
  std::vector<nn::vk_specialization_type> a(1), b(1);
  a[0].f = 1.f;
  b[0].f = 2.f;
  nn::Pipeline p1(vkdev), p2(vkdev), p3(vkdev), p4(vkdev);
  for (nn::Pipeline* p : {&p1, &p2, &p3, &p4}) p->set_optimal_local_size_xyz(64, 1, 1);
  p4.set_optimal_local_size_xyz(32, 1, 1);
  ASSERT_EQ(p1.create(kFillKernel, options(false), a), 0);
  ASSERT_EQ(p2.create(kFillKernel, options(false), a), 0);
  ASSERT_EQ(p3.create(kFillKernel, options(false), b), 0);
  ASSERT_EQ(p4.create(kFillKernel, options(false), a), 0);
  // p1 and p2 share source, constant and local size, so they get one VkPipeline. A different
  // constant (p3) or local size (p4) yields another.
  EXPECT_EQ(p1.pipeline(), p2.pipeline());
  EXPECT_NE(p1.pipeline(), p3.pipeline());
  EXPECT_NE(p1.pipeline(), p4.pipeline());
  // The words of one source and option set are compiled once.
  EXPECT_EQ(nn::cached_spirv_module(kFillKernel, options(false)), nn::cached_spirv_module(kFillKernel, options(false)));
  EXPECT_NE(nn::cached_spirv_module(kFillKernel, options(false)), nn::cached_spirv_module(kFillKernel, options(true)));
}

TEST_F(ComputeTest, FailuresAreReportedAndNothingRuns) {
  nn::Pipeline broken(vkdev);
  // A source that fails to compile leaves the pipeline uncreated.
  EXPECT_NE(broken.create("#version 450\nvoid main() { undefined_call(); }\n", options(false), {}), 0);
  EXPECT_FALSE(broken.created());
  // 24 bytes of text are not valid SPIR-V words and must be refused as well.
  EXPECT_NE(broken.create(reinterpret_cast<const std::uint32_t*>("not a module, not at all"), 24, {}), 0);

  nn::Pipeline fill(vkdev);
  ASSERT_EQ(fill.create(kFillKernel, options(false), std::vector<nn::vk_specialization_type>(1)), 0);
  nn::Mat host(8);
  host.fill(3.f);
  nn::VkCompute cmd(vkdev);
  nn::VkMat gpu;
  nn::Mat back;
  ASSERT_EQ(cmd.record_upload(host, gpu, options(false)), 0);
  // Each bad recording is reported: an uncreated pipeline, two buffers for a one-binding layout,
  // and no push constants where two are declared.
  EXPECT_NE(cmd.record_pipeline(&broken, {gpu}, {}, 8, 1, 1), 0);
  EXPECT_NE(cmd.record_pipeline(&fill, {gpu, gpu}, std::vector<nn::vk_constant_type>(2), 8, 1, 1), 0);
  EXPECT_NE(cmd.record_pipeline(&fill, {gpu}, {}, 8, 1, 1), 0);  // push constants missing
  // After a failed record call, the submission fails too.
  EXPECT_NE(cmd.submit_and_wait(), 0);
  // The command buffer is usable again afterwards.
  ASSERT_EQ(cmd.record_upload(host, gpu, options(false)), 0);
  ASSERT_EQ(cmd.record_download(gpu, back, options(false)), 0);
  ASSERT_EQ(cmd.submit_and_wait(), 0);
  EXPECT_EQ(max_diff(host, back), 0.f);
}

TEST_F(ComputeTest, BlobAllocatorRespectsTheLargestStorageBuffer) {
  const std::uint32_t limit = vkdev->info().limits.maxStorageBufferRange;
  nn::VkAllocator* blob = vkdev->acquire_blob_allocator();
  // Sixteen floats more than the largest storage buffer range must yield an empty VkMat.
  nn::VkMat too_big(static_cast<int>(limit / 4 + 16), 4u, 1, blob);
  EXPECT_TRUE(too_big.empty());
  nn::VkMat absurd(1 << 30, 1 << 30, 1 << 30, 4u, 1, blob);  // sizes that overflow 64 bits
  EXPECT_TRUE(absurd.empty());
  nn::VkMat negative(-5, 4u, 1, blob);
  EXPECT_TRUE(negative.empty());
  nn::VkMat fits(1024, 4u, 1, blob);
  EXPECT_FALSE(fits.empty());
  fits.release();
  vkdev->reclaim_blob_allocator(blob);
}

TEST_F(ComputeTest, AllocatorsArePooledAndHandedOutOnce) {
  nn::VkAllocator* a = vkdev->acquire_blob_allocator();
  nn::VkAllocator* b = vkdev->acquire_blob_allocator();
  EXPECT_NE(a, b);
  nn::VkMat m(1000, 4u, 1, a);
  // Releasing m returns its buffer to allocator a. A smaller request of 900 * 4 = 3600 bytes is
  // then served from that same buffer.
  const VkBuffer first = m.buffer();
  m.release();
  nn::VkMat again(900, 4u, 1, a);  // fits the freed block
  EXPECT_EQ(again.buffer(), first);
  again.release();
  vkdev->reclaim_blob_allocator(b);
  // A reclaimed allocator goes back to the pool and is the next one handed out.
  EXPECT_EQ(vkdev->acquire_blob_allocator(), b);
  vkdev->reclaim_blob_allocator(b);
  vkdev->reclaim_blob_allocator(a);

  nn::VkAllocator* staging = vkdev->acquire_staging_allocator();
  nn::VkMat mapped(16, 4u, 1, staging);
  // Staging memory is host-mapped, and mapped() views it as a host Mat of the same width.
  EXPECT_NE(mapped.mapped_ptr(), nullptr);
  EXPECT_EQ(mapped.mapped().w, 16);
  mapped.release();
  vkdev->reclaim_staging_allocator(staging);
}

TEST_F(ComputeTest, LavapipeIsTheDefaultDevice) { EXPECT_EQ(nn::get_default_gpu_index(), 0); }

TEST_F(ComputeTest, BareShapeDispatcherCoversItsExtent) {
  nn::Pipeline pipeline(vkdev);
  pipeline.set_optimal_local_size_xyz(4, 1, 1);
  std::vector<nn::vk_specialization_type> spec(1);
  ASSERT_EQ(pipeline.create(kFillKernel, options(false), spec), 0);
  nn::VkCompute cmd(vkdev);
  nn::Mat zeros(10);
  zeros.fill(-1.f);
  nn::VkMat out;
  nn::Mat back;
  ASSERT_EQ(cmd.record_clone(zeros, out, options(false)), 0);
  nn::VkMat dispatcher;  // only the extent, as the upscalers set it
  dispatcher.w = 10;
  dispatcher.h = 1;
  dispatcher.c = 1;
  std::vector<nn::vk_constant_type> k(2);
  k[0].i = 10;
  k[1].f = 1.f;
  // Only w, h and c of dispatcher size the dispatch, while out is the buffer bound. Invocations
  // past p.n = 10 return early, and base is 0, so element i is i.
  ASSERT_EQ(cmd.record_pipeline(&pipeline, {out}, k, dispatcher), 0);
  ASSERT_EQ(cmd.record_clone(out, back, options(false)), 0);
  ASSERT_EQ(cmd.submit_and_wait(), 0);
  for (int i = 0; i < 10; i++) EXPECT_EQ(back[i], static_cast<float>(i));
}

TEST_F(ComputeTest, HeapBudgetIsAFractionOfDeviceMemory) {
  const std::uint32_t budget = vkdev->get_heap_budget();
  VkDeviceSize largest = 0;
  const auto& memory = vkdev->info().memory_properties;
  for (std::uint32_t i = 0; i < memory.memoryHeapCount; i++)
    if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
      largest = std::max(largest, memory.memoryHeaps[i].size);
  EXPECT_GT(budget, 0u);
  // The budget is compared in megabytes: it must be positive and below the largest device-local
  // heap's size in MiB.
  EXPECT_LT(budget, largest / (1024 * 1024));
}

}  // namespace
}  // namespace zenko::test
