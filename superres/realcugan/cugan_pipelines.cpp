/*
 * Compiles the three Real-CUGAN shader pipelines, plain or TTA by flag, each with the same 8×8×3
 * local size, one specialization set to 1 and the same compile options. A process-wide atomic test
 * source, read once per pipeline, replaces every role's shader while it is set.
 */
#include "superres/realcugan/cugan_pipelines.h"

#include <atomic>
#include <cstdio>

#include "superres/shaders/cugan_shaders.h"

namespace zenko {

namespace {

std::atomic<const char*> test_source{nullptr};

std::unique_ptr<nn::Pipeline> make(const nn::VulkanDevice* vkdev, const char* source, const nn::Option& opt) {
  const char* replaced = test_source.load();
  auto pipeline = std::make_unique<nn::Pipeline>(vkdev);
  pipeline->set_optimal_local_size_xyz(8, 8, 3);
  std::vector<nn::vk_specialization_type> specializations(1);
  specializations[0].i = 1;  // bgr: byte rows hold B, G, R
  // A failed compile gives null, which create turns into -1.
  if (pipeline->create(replaced ? replaced : source, opt, specializations) != 0) return nullptr;
  return pipeline;
}

}  // namespace

int CuganPipelines::create(const nn::VulkanDevice* vkdev, bool tta, const nn::Option& opt) {
  nn::Option compile = opt;
  // Example: fp16 storage off with int8 on compiles with int8 off; with both on, int8 stays on.
  compile.use_int8_storage = opt.use_fp16_storage && opt.use_int8_storage;
  preprocess = make(vkdev, tta ? cugan_preprocess_tta_shader : cugan_preprocess_shader, compile);
  postprocess = make(vkdev, tta ? cugan_postprocess_tta_shader : cugan_postprocess_shader, compile);
  postprocess_4x = make(vkdev, tta ? cugan_postprocess_4x_tta_shader : cugan_postprocess_4x_shader, compile);
  if (preprocess && postprocess && postprocess_4x) return 0;
  std::fprintf(stderr, "realcugan: a shader pipeline cannot be made\n");
  return -1;
}

void replace_cugan_shaders_for_testing(const char* source) { test_source.store(source); }

}  // namespace zenko
