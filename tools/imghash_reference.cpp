// imghash_reference PACK OUT.bin: writes the feature that the pack gives
// for the built-in warm-up picture, decoded and run as the warm-up does (on
// the CPU): the reference engine/imghash/warmup_feature.bin.
#include <cstdio>
#include <fstream>
#include <optional>

#include "engine/imghash/img_hash.h"
#include "host/util/text_encoding.h"
#include "host/warmup/warmup_image.h"
#include "tools/program_usage.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: imghash_reference PACK OUT.bin\n"
      "  Writes the feature that the image-feature pack PACK gives for the built-in\n"
      "  warm-up picture to OUT.bin (1024 floats), the reference of the warm-up self-test.\n";
  if (const auto code = zenko::tools::checkNameArguments(argc, argv, 2, 2, kUsage)) return *code;
  zenko::ImgHash engine;
  if (!engine.loadModel(zenko::utf8ToWide(argv[1]).c_str())) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  const std::optional<zenko::WarmUpPixels> pixels = zenko::decodeWarmUpImage();
  if (!pixels) {
    std::fprintf(stderr, "the warm-up picture does not decode\n");
    return 1;
  }
  const zenko::KestrelMat record = pixels->record();
  float feature[zenko::IQuoImgHash::kFeatureLength];
  if (!engine.featureOfPixels(&record, feature)) {
    std::fprintf(stderr, "no feature for the warm-up picture\n");
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(feature), sizeof feature);
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
