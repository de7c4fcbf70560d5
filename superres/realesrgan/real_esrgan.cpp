/*
 * Runs Real-ESRGAN on one device. The constructor fits the network's options to the CPU or a GPU.
 * load() reads the network's two pack entries and, on a GPU, builds the preprocess and postprocess
 * pipelines from built-in modules picked by TTA mode and storage form, then creates the alpha
 * layers. process() fills the tiled-run settings both devices share and hands them to the CPU or
 * GPU tiled run; on the GPU the postprocess is recorded per tile, with push constants describing
 * the network output, the output rows and the tile's crop.
 */
#include "superres/realesrgan/real_esrgan.h"

#include <cstdio>
#include <exception>
#include <iterator>
#include <vector>

#include "modelpack/pack_net_loading.h"
#include "nn/vulkan/pipeline.h"
#include "nn/vulkan/vk_compute.h"
#include "superres/shaders/esrgan_modules.h"
#include "superres/tiled_cpu_run.h"
#include "superres/tiled_gpu_run.h"

namespace zenko {

namespace {

// Returns null when pipeline creation fails, so load() can return -1; the one specialization
// constant is set to 1 and the local size is a 32 x 32 x 3 hint.
std::unique_ptr<nn::Pipeline> makePipeline(const nn::VulkanDevice* vkdev, const SpirvModule& module) {
  std::vector<nn::vk_specialization_type> bgr(1);
  bgr[0].i = 1;
  auto pipeline = std::make_unique<nn::Pipeline>(vkdev);
  pipeline->set_optimal_local_size_xyz(32, 32, 3);
  if (pipeline->create(module.words, module.size, bgr) != 0) return nullptr;
  return pipeline;
}

}  // namespace

RealEsrgan::RealEsrgan(int gpuid, bool tta_mode, int num_threads) : on_gpu_(gpuid != -1), tta_mode_(tta_mode) {
  nn::Option& opt = net_.opt;
  opt.use_vulkan_compute = on_gpu_;
  opt.use_fp16_packed = true;
  // Half-precision storage is used only on a GPU, and only a positive num_threads on the CPU
  // overrides the runtime's thread count.
  opt.use_fp16_storage = on_gpu_;
  opt.use_fp16_arithmetic = false;
  opt.use_int8_storage = true;
  opt.use_int8_arithmetic = false;
  if (!on_gpu_ && num_threads > 0) opt.num_threads = num_threads;
  if (on_gpu_) net_.set_vulkan_device(gpuid);
}

RealEsrgan::~RealEsrgan() = default;

int RealEsrgan::load(ModelPackReader& reader, int uniqueid) {
  const nn::VulkanDevice* vkdev = net_.vulkan_device();
  if (on_gpu_ && !vkdev) return -1;
  try {
    param_entry_ = reader.openModelEntry(2, uniqueid);
    weights_entry_ = reader.openModelEntry(1, uniqueid);
  } catch (const std::exception&) {
    return -1;  // a malformed index
  }
  if (!loadParamEntry(net_, param_entry_) || !loadWeightsEntry(net_, weights_entry_)) return -1;

  if (on_gpu_) {
    // The network's options are now fitted to the device: they pick the modules.
    const ShaderStorage storage = shader_storage(net_.opt);
    preprocess_pipeline_ = makePipeline(vkdev, esrgan_preprocess_spirv[tta_mode_][storage]);
    postprocess_pipeline_ = makePipeline(vkdev, esrgan_postprocess_spirv[tta_mode_][storage]);
    if (!preprocess_pipeline_ || !postprocess_pipeline_) return -1;
  }
  return alpha_.create(vkdev, net_.opt) ? 0 : -1;
}

TiledRunSettings RealEsrgan::run_settings() const {
  TiledRunSettings run;
  run.net = &net_;
  run.scale = scale;
  run.tilesize = tilesize;
  run.prepadding = prepadding;
  run.tta = tta_mode_;
  run.padding = TilePadding::Symmetric;
  run.input_blob = "data";
  run.output_blob = "output";
  // The network enlarges the whole padded tile; the runs refuse an output
  // that is not scale times the padded tile, so a scale the network does not
  // make never reads outside its output.
  run.output_covers_padding = true;
  run.alpha = &alpha_;
  run.after_tile = [](const TileRect& tile, int xtiles, int ytiles) {
    // The fraction of tiles that come before this one in row-major order: with 4 x 3 tiles, tile
    // (yi 1, xi 2) gives 6/12 and prints 50.00%.
    const float done = static_cast<float>(tile.yi * xtiles + tile.xi) / static_cast<float>(ytiles * xtiles);
    std::fprintf(stderr, "%.2f%%\n", done * 100.0f);
  };
  return run;
}

int RealEsrgan::process(const nn::Mat& in, nn::Mat& out) const {
  if (!on_gpu_) {
    TiledCpuRunSettings run;
    // Only the shared base part is assigned; the CPU-specific fields keep their defaults.
    static_cast<TiledRunSettings&>(run) = run_settings();
    return run_tiled_cpu(run, in, out);
  }
  TiledGpuRunSettings run;
  static_cast<TiledRunSettings&>(run) = run_settings();
  run.submit_each_tta_copy = true;
  run.preprocess = preprocess_pipeline_.get();
  run.postprocess = [this](nn::VkCompute& cmd, const GpuTile& tile) { return record_postprocess(cmd, tile); };
  return run_tiled_gpu(run, in, out);
}

int RealEsrgan::record_postprocess(nn::VkCompute& cmd, const GpuTile& tile) const {
  // front() is the first network output. The bindings are every network output, then the alpha,
  // then the output rows, and that order and the order of the constants below must match the
  // postprocess module.
  const nn::VkMat& net_out = tile.outputs->front();
  const nn::VkMat& rows = *tile.out_rows;
  std::vector<nn::VkMat> bindings(*tile.outputs);
  bindings.push_back(*tile.alpha);
  bindings.push_back(rows);
  // The unpadded tile starts scale·P into the network's output.
  const int values[] = {net_out.w,
                        net_out.h,
                        static_cast<int>(net_out.cstep),
                        rows.w,
                        rows.h,
                        static_cast<int>(rows.cstep),
                        tile.offset_x(),
                        tile.gx_max(),
                        tile.rect.pad_left * tile.scale,
                        tile.rect.pad_top * tile.scale,
                        tile.channels,
                        tile.alpha->w,
                        tile.alpha->h};
  std::vector<nn::vk_constant_type> constants(std::size(values));
  for (size_t i = 0; i < constants.size(); ++i) constants[i].i = values[i];
  // Dispatches one invocation per output column up to gx_max, per row and per channel.
  return cmd.record_pipeline(postprocess_pipeline_.get(), bindings, constants, tile.gx_max(), rows.h, tile.channels);
}

}  // namespace zenko
