#pragma once
// One Real-ESRGAN job on Vulkan GPUs or the CPU (gpuid -1): an image file
// into an image file, or every file of a folder into another folder. Paths
// are UTF-8; argv (argc elements, may be null when argc is 0) holds options
// that override the other arguments: -i -o -s -t -m -n -g -j -f -v -x -h. 0
// when the job ran to its end, whatever happened to single images; -1 for an
// argument, model, pack or device error. One Real-ESRGAN job at a time per
// process.
#include <string>
#include <vector>

#include "superres/upscale_job.h"
#include "superres/upscale_seams.h"
#include "superres/upscale_settings.h"

namespace zenko {

int realesrgan_main(int argc, const char* const* argv, std::string input_path, std::string output_path,
                    std::string model_path, std::string model_name, int scale, std::vector<int> gpuid, int tta_mode);

// The same on the given devices and runners.
int realesrgan_main(int argc, const char* const* argv, std::string input_path, std::string output_path,
                    std::string model_path, std::string model_name, int scale, std::vector<int> gpuid, int tta_mode,
                    const UpscaleSeams& seams);

// The device entries of settled settings: no more processing threads on a
// GPU than it has compute queues; automatic tiles from the GPU's whole
// budget, in folder mode too. A CPU entry as cpu_entry() makes it, tile 200
// when automatic.
std::vector<DeviceEntry> plan_realesrgan_entries(const UpscaleSettings& settings, const DeviceQuery& devices);

}  // namespace zenko
