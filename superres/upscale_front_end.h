#pragma once
// The steps both upscaler drivers take before their network and device
// plans, in the order they take them. Each failing step prints its message
// on standard error and answers false.
#include <functional>
#include <string_view>

#include "superres/device_query.h"
#include "superres/upscale_settings.h"
#include "superres/worker_args.h"

namespace zenko {

// Applies argv's options (parse_short_options over `letters`): the driver's
// own through `own`, which answers false for a letter it does not have, the
// others through apply_shared_option. False, printing nothing, when the
// usage text is due: an option refused, or no input or output path.
bool read_job_options(UpscaleSettings& settings, int argc, const char* const* argv, std::string_view letters,
                      const std::function<bool(char letter, const char* value)>& own);

// tilesize given for other than every device entry: "invalid tilesize argument\n".
bool check_tile_count(const UpscaleSettings& settings);

// In this order: a tilesize other than 0 below 32 ("invalid tilesize
// argument\n"); jobs_load or jobs_save below 1 ("invalid thread count
// argument\n"); jobs_proc given for other than every device entry, or
// below 1 ("invalid jobs_proc thread count argument\n").
bool check_tiles_and_threads(const UpscaleSettings& settings);

// An output path that is not a folder names the format by its extension
// ("invalid outputpath extension type\n" when it names none); the format
// must then be "png", "webp" or "jpg" ("invalid format argument\n").
bool settle_output_format(UpscaleSettings& settings);

// The loader's pairs of input and output files (pair_upscale_files).
bool pair_job_files(const UpscaleSettings& settings, LoaderArgs& files);

// An empty gpuid becomes the default device; jobs_proc gets 2 and tilesize
// 0 for each entry when not given; jobs_load and jobs_save are capped at
// the CPU count. Every gpuid entry must lie in [lowest_gpuid, GPU count)
// ("invalid gpu device\n").
bool settle_devices(UpscaleSettings& settings, int lowest_gpuid, const DeviceQuery& devices);

}  // namespace zenko
