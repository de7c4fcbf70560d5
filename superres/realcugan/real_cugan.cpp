/*
 * Loads one device's Real-CUGAN network, shader pipelines and alpha layers, then sends each image
 * to the sync-gap run or to the plain tiled run on GPU or CPU. Both plain runs start from
 * run_settings. The GPU run adds the preprocess pipeline and a postprocess callback that records
 * the shader writing each tile's network output and alpha into the output rows.
 */
#include "superres/realcugan/real_cugan.h"

#include <algorithm>

#include "modelpack/pack_net_loading.h"
#include "nn/vulkan/gpu.h"

namespace zenko {

namespace {

// Push constants are positional, so the order of the push calls below is the order in which the
// shader receives them.
void push(std::vector<nn::vk_constant_type>& constants, int v) {
  nn::vk_constant_type c;
  c.i = v;
  constants.push_back(c);
}

}  // namespace

RealCugan::RealCugan(int gpuid, bool tta_mode, int num_threads)
    : vkdev_(gpuid == -1 ? nullptr : nn::get_gpu_device(gpuid)), tta_mode_(tta_mode) {
  // A thread count of zero or less becomes one.
  net_.opt.num_threads = num_threads > 0 ? num_threads : 1;
}

RealCugan::~RealCugan() = default;

int RealCugan::load(ModelPackReader& reader, int uniqueid) {
  // The options are set before the device is attached and the entries are read, so loading sees
  // them; Vulkan and fp16 storage are on only with a device.
  net_.opt.use_vulkan_compute = vkdev_ != nullptr;
  net_.opt.use_fp16_packed = true;
  net_.opt.use_fp16_storage = vkdev_ != nullptr;
  net_.opt.use_fp16_arithmetic = false;
  net_.opt.use_int8_storage = true;
  net_.set_vulkan_device(vkdev_);

  param_entry_ = reader.openModelEntry(kParamEntry, uniqueid);
  weights_entry_ = reader.openModelEntry(kWeightsEntry, uniqueid);
  if (!param_entry_ || !weights_entry_) return -1;
  if (!loadParamEntry(net_, param_entry_) || !loadWeightsEntry(net_, weights_entry_)) return -1;
  // The network's options now fit the device; the shaders follow them.
  if (vkdev_ && pipelines_.create(vkdev_, tta_mode_, net_.opt) != 0) return -1;
  return alpha_.create(vkdev_, net_.opt) ? 0 : -1;
}

int RealCugan::process(const nn::Mat& in, nn::Mat& out) const {
  if (in.elempack != 3 && in.elempack != 4) return -1;
  // Example: tile 400 and a 500×300 image do not fit, so syncgap 1-3 takes the sync-gap run.
  const bool fits = tilesize >= std::max(in.w, in.h);
  const bool sync_gap = !fits && syncgap >= 1 && syncgap <= 3;
  if (!vkdev_) return sync_gap ? process_sync_gap(in, out) : process_on_cpu(in, out);
  // Noise -1 at scale 1 changes nothing, so the input is handed back.
  if (noise == -1 && scale == 1) {
    out = in;
    return 0;
  }
  return sync_gap ? process_sync_gap(in, out) : process_on_gpu(in, out);
}

int RealCugan::process_on_gpu(const nn::Mat& in, nn::Mat& out) const {
  return run_tiled_gpu(gpu_run_settings(), in, out);
}

TiledRunSettings RealCugan::run_settings() const {
  TiledRunSettings s;
  s.net = &net_;
  s.scale = scale;
  s.tilesize = tilesize;
  s.prepadding = prepadding;
  s.tta = tta_mode_;
  s.padding = TilePadding::Aligned;
  s.alpha = &alpha_;
  return s;
}

TiledGpuRunSettings RealCugan::gpu_run_settings() const {
  TiledGpuRunSettings s;
  static_cast<TiledRunSettings&>(s) = run_settings();
  s.preprocess = pipelines_.preprocess.get();
  s.postprocess = [this](nn::VkCompute& cmd, const GpuTile& t) {
    const nn::VkMat& net_out = (*t.outputs)[0];
    const nn::VkMat& rows = *t.rows;
    const nn::VkMat& out_rows = *t.out_rows;
    std::vector<nn::VkMat> bindings;
    std::vector<nn::vk_constant_type> constants;
    // At scale 4 the network gives a residual over the nearest source pixel.
    const bool residual = scale == 4;
    // For the scale-4 shader the source rows are bound first, with their width, height and channel
    // step.
    if (residual) {
      bindings.push_back(rows);
      push(constants, rows.w);
      push(constants, rows.h);
      push(constants, static_cast<int>(rows.cstep));
    }
    bindings.insert(bindings.end(), t.outputs->begin(), t.outputs->end());
    bindings.push_back(*t.alpha);
    bindings.push_back(out_rows);
    for (int v : {net_out.w, net_out.h, static_cast<int>(net_out.cstep), out_rows.w, out_rows.h,
                  static_cast<int>(out_rows.cstep)})
      push(constants, v);
    if (residual) {
      push(constants, t.crop_x());
      push(constants, t.crop_y());
    }
    for (int v : {t.offset_x(), t.gx_max(), t.channels, t.alpha->w, t.alpha->h}) push(constants, v);
    const nn::Pipeline* pipeline = residual ? pipelines_.postprocess_4x.get() : pipelines_.postprocess.get();
    // Dispatched over gx_max × output rows × channels.
    return cmd.record_pipeline(pipeline, bindings, constants, t.gx_max(), out_rows.h, t.channels);
  };
  return s;
}

}  // namespace zenko
