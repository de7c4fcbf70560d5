#include "superres/upscale_front_end.h"

#include <algorithm>
#include <cstdio>

#include "superres/file_pairing.h"
#include "superres/short_options.h"
#include "superres/upscale_paths.h"

namespace zenko {
namespace {

bool fail(const char* message) {
  std::fputs(message, stderr);
  return false;
}

bool givenForEveryEntry(const std::vector<int>& values, const UpscaleSettings& settings) {
  return values.empty() || static_cast<int>(values.size()) == device_entry_count(settings);
}

}  // namespace

bool read_job_options(UpscaleSettings& settings, int argc, const char* const* argv, std::string_view letters,
                      const std::function<bool(char letter, const char* value)>& own) {
  const bool parsed = parse_short_options(argc, argv, letters, [&](char letter, const char* value) {
    return own(letter, value) || apply_shared_option(settings, letter, value);
  });
  return parsed && !settings.input_path.empty() && !settings.output_path.empty();
}

bool check_tile_count(const UpscaleSettings& settings) {
  return givenForEveryEntry(settings.tilesize, settings) || fail("invalid tilesize argument\n");
}

bool check_tiles_and_threads(const UpscaleSettings& settings) {
  const auto& tiles = settings.tilesize;
  if (std::any_of(tiles.begin(), tiles.end(), [](int tile) { return tile != 0 && tile < 32; }))
    return fail("invalid tilesize argument\n");
  if (settings.jobs_load < 1 || settings.jobs_save < 1) return fail("invalid thread count argument\n");
  const auto& proc = settings.jobs_proc;
  if (!givenForEveryEntry(proc, settings) || std::any_of(proc.begin(), proc.end(), [](int n) { return n < 1; }))
    return fail("invalid jobs_proc thread count argument\n");
  return true;
}

bool settle_output_format(UpscaleSettings& settings) {
  if (!is_directory_path(settings.output_path)) {
    settings.format = image_format_of_extension(file_extension_of(settings.output_path));
    if (settings.format.empty()) return fail("invalid outputpath extension type\n");
  }
  const std::string& format = settings.format;
  return format == "png" || format == "webp" || format == "jpg" || fail("invalid format argument\n");
}

bool pair_job_files(const UpscaleSettings& settings, LoaderArgs& files) {
  files.scale = settings.scale;
  return pair_upscale_files(settings.input_path, settings.output_path, settings.format, files.input_files,
                            files.output_files) == 0;
}

bool settle_devices(UpscaleSettings& settings, int lowest_gpuid, const DeviceQuery& devices) {
  if (settings.gpuid.empty()) settings.gpuid.push_back(devices.default_gpu_index());
  const std::size_t entries = settings.gpuid.size();
  if (settings.jobs_proc.empty()) settings.jobs_proc.assign(entries, 2);
  if (settings.tilesize.empty()) settings.tilesize.assign(entries, 0);

  const int cpu = devices.cpu_count();
  settings.jobs_load = std::min(settings.jobs_load, cpu);
  settings.jobs_save = std::min(settings.jobs_save, cpu);

  const int gpus = devices.gpu_count();
  const auto outside = [&](int id) { return id < lowest_gpuid || id >= gpus; };
  return std::none_of(settings.gpuid.begin(), settings.gpuid.end(), outside) || fail("invalid gpu device\n");
}

}  // namespace zenko
