/*
 * Turns Real-ESRGAN arguments into an upscale job. Settings come from the arguments and are
 * overridden by argv options, of which only -n is handled here. The tile count, threads, output
 * format and file pairs are then checked. Next the model name and scale pick the network entry and
 * the devices are settled. Each device gets an entry with its thread count and tile, and
 * run_upscale_job runs everything. Any failing step returns -1 before work starts.
 */
#include "superres/realesrgan/realesrgan_main.h"

#include <algorithm>
#include <cstdio>

#include "superres/upscale_front_end.h"
#include "superres/upscale_job.h"

namespace zenko {
namespace {

constexpr char kUsage[] =
    "Usage: realesrgan-ncnn-vulkan -i infile -o outfile [options]...\n\n"
    "  -h                   show this help\n"
    "  -i input-path        input image path (jpg/png/webp) or directory\n"
    "  -o output-path       output image path (jpg/png/webp) or directory\n"
    "  -s scale             upscale ratio (can be 2, 3, 4. default=4)\n"
    "  -t tile-size         tile size (>=32/0=auto, default=0) can be 0,0,0 for multi-gpu\n"
    "  -m model-path        folder path to the pre-trained models. default=models\n"
    "  -n model-name        model name (default=realesr-animevideov3, can be realesr-animevideov3 | "
    "realesrgan-x4plus | realesrgan-x4plus-anime | realesrnet-x4plus)\n"
    "  -g gpu-id            gpu device to use (default=auto) can be 0,1,2 for multi-gpu\n"
    "  -j load:proc:save    thread count for load/proc/save (default=1:2:2) can be 1:2,2,2:2 for multi-gpu\n"
    "  -x                   enable tta mode\n"
    "  -f format            output image format (jpg/png/webp, default=ext/png)\n"
    "  -v                   verbose output\n";

// The network's pack entries; 0 for none. Every network enlarges by 2 to 4
// at most: a larger scale would have the loader allocate outputs no network
// fills, a smaller one none at all.
int networkOf(const std::string& model_name, int scale) {
  // A scale outside 2..4 gives 0, which realesrgan_main turns into -1 before touching the devices.
  if (scale < 2 || scale > 4) return 0;
  if (model_name == "realesr-animevideov3") return 29 + scale;  // 31, 32, 33
  // Every other model name maps to 34 for each scale from 2 to 4.
  return 34;
}

// The automatic tile of a CPU entry: the x4 networks' last layers hold
// 64 planes of 16 times the padded tile, some 200 MB each at this tile.
constexpr int kCpuTile = 200;

// The automatic tile of a GPU from its budget.
int tileFromBudget(std::uint32_t budget_mb) {
  // The budget in MB picks the tile by bands: 1000 MB gives 100, 300 MB gives 64, and 190 MB or
  // less gives 32.
  if (budget_mb > 1900) return 200;
  if (budget_mb > 550) return 100;
  if (budget_mb > 190) return 64;
  return 32;
}

}  // namespace

std::vector<DeviceEntry> plan_realesrgan_entries(const UpscaleSettings& settings, const DeviceQuery& devices) {
  std::vector<DeviceEntry> entries;
  for (std::size_t i = 0; i < settings.gpuid.size(); ++i) {
    const int id = settings.gpuid[i];
    if (id == -1) {
      entries.push_back(cpu_entry(settings.jobs_proc[i], devices.cpu_count(), settings.tilesize[i], kCpuTile));
      continue;
    }
    // An explicit tile size wins; 0 means automatic, taken from the device's heap budget.
    const int tile = settings.tilesize[i] != 0 ? settings.tilesize[i] : tileFromBudget(devices.heap_budget_mb(id));
    // Processing threads are capped by the device's compute queues: jobs_proc 4 on a device with 2
    // queues gives 2.
    entries.push_back({id, std::min(settings.jobs_proc[i], devices.compute_queue_count(id)), 1, tile});
  }
  return entries;
}

int realesrgan_main(int argc, const char* const* argv, std::string input_path, std::string output_path,
                    std::string model_path, std::string model_name, int scale, std::vector<int> gpuid, int tta_mode,
                    const UpscaleSeams& seams) {
  UpscaleSettings settings = settings_from_arguments(std::move(input_path), std::move(output_path),
                                                     std::move(model_path), scale, tta_mode, std::move(gpuid));
  const auto own = [&](char letter, const char* value) {
    // Only -n is handled here; returning false for any other letter leaves it to the shared option
    // reader.
    if (letter != 'n') return false;
    model_name = value;
    return true;
  };
  // A bad option prints the usage and fails.
  if (!read_job_options(settings, argc, argv, "i:o:s:t:m:n:g:j:f:vxh", own)) {
    std::fputs(kUsage, stderr);
    return -1;
  }

  LoaderArgs files;
  // Stops at the first failing check, so pair_job_files fills files only after the other checks
  // pass.
  if (!check_tile_count(settings) || !check_tiles_and_threads(settings) || !settle_output_format(settings) ||
      !pair_job_files(settings, files))
    return -1;

  const RunnerRequest network{.tta_mode = settings.tta_mode != 0,
                              .uniqueid = networkOf(model_name, settings.scale),
                              .scale = settings.scale,
                              .prepadding = 10};
  // An unsupported scale fails here, before the devices are settled or planned.
  if (network.uniqueid == 0 || !settle_devices(settings, -1, seams.devices)) return -1;
  const std::vector<DeviceEntry> entries = plan_realesrgan_entries(settings, seams.devices);
  return run_upscale_job(kEsrganPipeline, settings, entries, network, seams.make_runner, files);
}

}  // namespace zenko
