#pragma once
// One Real-CUGAN job: an image file into an image file, or every file of a
// folder into another folder. Paths are UTF-8; argv (argc elements, may be
// null when argc is 0) holds options that override the other arguments:
// -i -o -n -s -t -c -m -g -j -f -v -x -h. 0 when the job ran to its end,
// whatever happened to single images; -1 for an argument, model, pack or
// device error. One Real-CUGAN job at a time per process.
#include <string>
#include <vector>

#include "superres/upscale_job.h"
#include "superres/upscale_seams.h"
#include "superres/upscale_settings.h"

namespace zenko {

int realcugan_main(int argc, const char* const* argv, std::string model_path, std::vector<int> gpuid,
                   std::string input_path, std::string output_path, int noise, int scale, int tta_mode);

// The same on the given devices and runners.
int realcugan_main(int argc, const char* const* argv, std::string model_path, std::vector<int> gpuid,
                   std::string input_path, std::string output_path, int noise, int scale, int tta_mode,
                   const UpscaleSeams& seams);

// The device entries of settled settings: a CPU entry runs one processing
// thread, with its jobs_proc capped at the CPU count as the runner's
// threads; a GPU entry runs jobs_proc processing threads on a one-thread
// runner. Automatic tiles: 400 on the CPU; on a GPU from its budget, which in
// folder mode all processing threads on that GPU share.
std::vector<DeviceEntry> plan_realcugan_entries(UpscaleSettings& settings, bool folders, const DeviceQuery& devices);

}  // namespace zenko
