#pragma once
// The feature our image-feature pack gives for the built-in warm-up picture
// (host/warmup/warmup_image.h), decoded and run as the warm-up does. Made by
// tools/imghash_reference; remade whenever the network changes.
#include <cstddef>

namespace zenko {

extern const unsigned char kWarmUpFeature[];
extern const std::size_t kWarmUpFeatureSize;

}  // namespace zenko
