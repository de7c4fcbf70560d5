#pragma once
// The benchmark's upscaler networks in the model format, and the packs the
// engine and the runners read them from.
#include <filesystem>

#include "bench/upscaler_architectures.h"
#include "tools/nn_fixture_writer.h"

namespace zenko::bench {

// The network in the model format, the activations after convolutions
// fused as the converted models have them.
tools::NetWriter ourNetwork(const UpscalerNet& net);

// A Real-CUGAN pack holding `net` as entry 22 (no denoise, x2), or a
// Real-ESRGAN pack holding it as entry 33 ("realesr-animevideov3" x4) and 34
// (any other model name).
bool writeUpscalerPack(const std::filesystem::path& path, const UpscalerNet& net);

}  // namespace zenko::bench
