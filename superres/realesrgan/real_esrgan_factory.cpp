// The Real-ESRGAN driver on this machine's devices with the real runner.
#include "superres/realesrgan/real_esrgan.h"
#include "superres/realesrgan/realesrgan_main.h"

namespace zenko {
namespace {

// Returns null when loading fails; scale, tile size and prepadding are set only after a successful
// load, as the runner requires before its first process().
std::unique_ptr<UpscaleRunner> makeRealEsrgan(ModelPackReader& reader, const RunnerRequest& request) {
  auto runner = std::make_unique<RealEsrgan>(request.gpuid, request.tta_mode, request.num_threads);
  if (runner->load(reader, request.uniqueid) != 0) return nullptr;
  runner->scale = request.scale;
  runner->tilesize = request.tilesize;
  runner->prepadding = request.prepadding;
  return runner;
}

}  // namespace

int realesrgan_main(int argc, const char* const* argv, std::string input_path, std::string output_path,
                    std::string model_path, std::string model_name, int scale, std::vector<int> gpuid, int tta_mode) {
  // The plain entry point is the seamed one, run on this machine's runtime devices with the real
  // runner factory.
  return realesrgan_main(argc, argv, std::move(input_path), std::move(output_path), std::move(model_path),
                         std::move(model_name), scale, std::move(gpuid), tta_mode,
                         UpscaleSeams{runtime_devices(), makeRealEsrgan});
}

}  // namespace zenko
