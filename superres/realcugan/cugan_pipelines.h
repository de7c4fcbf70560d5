#pragma once
// The three shader pipelines of a Real-CUGAN GPU runner. The shaders are
// compiled once per process and variant (role, plain or TTA, 16-bit and
// 8-bit storage), through the runtime's cache keyed by source and options,
// so runners of different TTA settings or devices each get their own.
#include <memory>

#include "nn/option.h"
#include "nn/vulkan/pipeline.h"

namespace nn {
class VulkanDevice;
}

namespace zenko {

struct CuganPipelines {
  // 0, or -1 with the compiler's message when a shader does not compile or
  // a pipeline cannot be made. 8-bit storage goes to the compiler only with
  // 16-bit storage, as the runs use raw byte rows exactly then.
  int create(const nn::VulkanDevice* vkdev, bool tta, const nn::Option& opt);

  std::unique_ptr<nn::Pipeline> preprocess;
  std::unique_ptr<nn::Pipeline> postprocess;
  std::unique_ptr<nn::Pipeline> postprocess_4x;
};

// Tests only: later creates compile `source` for every role instead of the
// real shaders; null restores them.
void replace_cugan_shaders_for_testing(const char* source);

}  // namespace zenko
