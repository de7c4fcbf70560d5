// The CPU runs of the Real-CUGAN runner, through the shared tiled CPU run.
#include "superres/realcugan/real_cugan.h"
#include "superres/tiled_cpu_run.h"

namespace zenko {

int RealCugan::process_on_cpu(const nn::Mat& in, nn::Mat& out) const {
  const int channels = in.elempack;
  if ((channels != 3 && channels != 4) || in.elemsize != static_cast<size_t>(channels) || in.empty()) return -1;
  if (noise == -1 && scale == 1) {
    out = in;
    return 0;
  }
  return run_tiled_cpu(cpu_run_settings(), in, out);
}

TiledCpuRunSettings RealCugan::cpu_run_settings() const {
  TiledCpuRunSettings s;
  static_cast<TiledRunSettings&>(s) = run_settings();
  s.nearest_residual = scale == 4;
  return s;
}

}  // namespace zenko
