// The Real-CUGAN driver on this machine's devices with the real runner.
#include "superres/realcugan/real_cugan.h"
#include "superres/realcugan/realcugan_main.h"

namespace zenko {
namespace {

// Builds and loads a runner for one device entry. A failed load gives null, and the tiling
// settings are copied only after a successful load, as process() expects.
std::unique_ptr<UpscaleRunner> makeRealCugan(ModelPackReader& reader, const RunnerRequest& request) {
  auto runner = std::make_unique<RealCugan>(request.gpuid, request.tta_mode, request.num_threads);
  if (runner->load(reader, request.uniqueid) != 0) return nullptr;
  runner->noise = request.noise;
  runner->scale = request.scale;
  runner->tilesize = request.tilesize;
  runner->prepadding = request.prepadding;
  runner->syncgap = request.syncgap;
  return runner;
}

}  // namespace

int realcugan_main(int argc, const char* const* argv, std::string model_path, std::vector<int> gpuid,
                   std::string input_path, std::string output_path, int noise, int scale, int tta_mode) {
  // Forwards to the seamed overload with this machine's devices and the real Real-CUGAN runner
  // factory.
  return realcugan_main(argc, argv, std::move(model_path), std::move(gpuid), std::move(input_path),
                        std::move(output_path), noise, scale, tta_mode, UpscaleSeams{runtime_devices(), makeRealCugan});
}

}  // namespace zenko
