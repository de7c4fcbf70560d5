/*
 * Turns arguments and command-line options into one Real-CUGAN job, with the options overriding
 * the arguments. Noise, scale, tile count, syncgap, tiles and threads, output format and file
 * pairing are checked in that order, and each failure returns -1. The network entry then follows
 * from noise and scale, and the devices are settled. plan_realcugan_entries, which indexes gpuid,
 * jobs_proc and tilesize in step and trusts the GPU ids, turns these into entries for
 * run_upscale_job.
 */
#include "superres/realcugan/realcugan_main.h"

#include <algorithm>
#include <cstdio>

#include "host/util/parse_number.h"
#include "superres/upscale_front_end.h"
#include "superres/upscale_job.h"
#include "superres/upscale_paths.h"

namespace zenko {
namespace {

constexpr char kUsage[] =
    "Usage: realcugan-ncnn-vulkan -i infile -o outfile [options]...\n\n"
    "  -h                   show this help\n"
    "  -v                   verbose output\n"
    "  -i input-path        input image path (jpg/png/webp) or directory\n"
    "  -o output-path       output image path (jpg/png/webp) or directory\n"
    "  -n noise-level       denoise level (-1/0/1/2/3, default=-1)\n"
    "  -s scale             upscale ratio (1/2/3/4, default=2)\n"
    "  -t tile-size         tile size (>=32/0=auto, default=0) can be 0,0,0 for multi-gpu\n"
    "  -c syncgap-mode      sync gap mode (0/1/2/3, default=3)\n"
    "  -m model-path        realcugan model path (default=models-se)\n"
    "  -g gpu-id            gpu device to use (-1=cpu, default=auto) can be 0,1,2 for multi-gpu\n"
    "  -j load:proc:save    thread count for load/proc/save (default=1:2:2) can be 1:2,2,2:2 for multi-gpu\n"
    "  -x                   enable tta mode\n"
    "  -f format            output image format (jpg/png/webp, default=ext/png)\n";

// Prints the message and returns -1, so each argument check fits on one line.
int fail(const char* message) {
  std::fputs(message, stderr);
  return -1;
}

// The network's pack entries by denoise level and scale; 0 for none.
int networkOf(int noise, int scale) {
  // Only noise 0 or 3 at scale 2 or 3 has a network. Any other pair, noise -1 or scale 4 included,
  // gives 0 and ends the job with -1.
  if (noise == 0 && scale == 2) return 22;
  if (noise == 0 && scale == 3) return 24;
  if (noise == 3 && scale == 2) return 21;
  if (noise == 3 && scale == 3) return 23;
  return 0;
}

// The automatic tile of a CPU entry.
constexpr int kCpuTile = 400;

// The automatic tile of a GPU entry at scale 2 or 3 from its budget.
int tileFromBudget(int scale, std::uint32_t budget_mb) {
  static constexpr std::uint32_t kScale2[] = {1300, 800, 400, 200};
  static constexpr std::uint32_t kScale3[] = {3300, 1900, 950, 320};
  static constexpr int kTiles[] = {400, 300, 200, 100};
  // Any scale but 2 uses the scale-3 thresholds.
  const std::uint32_t* thresholds = scale == 2 ? kScale2 : kScale3;
  // The first threshold exceeded picks its tile. Example: scale 2 with 900 MB passes 1300, exceeds
  // 800 and gets 300; 200 MB or less gets 32.
  for (int i = 0; i < 4; ++i)
    if (budget_mb > thresholds[i]) return kTiles[i];
  return 32;
}

}  // namespace

std::vector<DeviceEntry> plan_realcugan_entries(UpscaleSettings& settings, bool folders, const DeviceQuery& devices) {
  const int cpu = devices.cpu_count();
  // One sum per device, however many there are (ids are checked already).
  std::vector<int> threads_on_gpu(static_cast<std::size_t>(devices.gpu_count()), 0);
  std::vector<DeviceEntry> entries;
  for (std::size_t i = 0; i < settings.gpuid.size(); ++i) {
    const int id = settings.gpuid[i];
    int& jobs = settings.jobs_proc[i];
    if (id == -1) {
      entries.push_back(cpu_entry(jobs, cpu, settings.tilesize[i], kCpuTile));
      // The capped thread count is written back into jobs_proc, so later stages see the capped
      // value.
      jobs = entries.back().runner_threads;
    } else {
      // Processing threads are summed per GPU, so entries sharing one GPU split its budget.
      threads_on_gpu[id] += jobs;
      entries.push_back({id, jobs, 1, settings.tilesize[i]});
    }
  }
  for (DeviceEntry& entry : entries) {
    // Only automatic tiles (0) are computed; tiles that were set stay.
    if (entry.tilesize != 0) continue;
    std::uint32_t budget = devices.heap_budget_mb(entry.gpuid);
    // Example: 2000 MB with two entries of 2 threads each on one GPU gives 500 MB each, which at
    // scale 2 is a 200 tile.
    if (folders) budget /= static_cast<std::uint32_t>(threads_on_gpu[entry.gpuid]);
    entry.tilesize = tileFromBudget(settings.scale, budget);
  }
  return entries;
}

int realcugan_main(int argc, const char* const* argv, std::string model_path, std::vector<int> gpuid,
                   std::string input_path, std::string output_path, int noise, int scale, int tta_mode,
                   const UpscaleSeams& seams) {
  UpscaleSettings settings = settings_from_arguments(std::move(input_path), std::move(output_path),
                                                     std::move(model_path), scale, tta_mode, std::move(gpuid));
  int syncgap = 3;
  // Takes -n and -c for this front end and returns false for any other letter.
  const auto own = [&](char letter, const char* value) {
    if (letter == 'n')
      noise = parseLeadingInt(value);
    else if (letter == 'c')
      syncgap = parseLeadingInt(value);
    else
      return false;
    return true;
  };
  // When the options cannot be read, the usage goes to standard output.
  if (!read_job_options(settings, argc, argv, "i:o:n:s:t:c:m:g:j:f:vxh", own)) {
    std::fputs(kUsage, stdout);
    return -1;
  }

  if (noise < -1 || noise > 3) return fail("invalid noise argument\n");
  if (settings.scale < 1 || settings.scale > 4) return fail("invalid scale argument\n");
  if (!check_tile_count(settings)) return -1;
  if (syncgap < 0 || syncgap > 3) return fail("invalid syncgap argument\n");
  LoaderArgs files;
  if (!check_tiles_and_threads(settings) || !settle_output_format(settings) || !pair_job_files(settings, files))
    return -1;

  // Prepadding is 18 at scale 2 and 14 at scale 3, the only other scale with a network.
  const RunnerRequest network{.tta_mode = settings.tta_mode != 0,
                              .uniqueid = networkOf(noise, settings.scale),
                              .noise = noise,
                              .scale = settings.scale,
                              .prepadding = settings.scale == 2 ? 18 : 14,
                              .syncgap = syncgap};
  // An unsupported noise and scale pair fails without a message, after the files are paired.
  if (network.uniqueid == 0 || !settle_devices(settings, -1, seams.devices)) return -1;
  const bool folders = is_directory_path(settings.input_path);  // the output one too, as paired
  const std::vector<DeviceEntry> entries = plan_realcugan_entries(settings, folders, seams.devices);
  return run_upscale_job(kCuganPipeline, settings, entries, network, seams.make_runner, files);
}

}  // namespace zenko
