#pragma once
// The end of every upscaling run: the pack, one runner per device entry, the
// loader, processing and saver threads over one upscaler's queues, and the
// end tasks that stop them.
#include <vector>

#include "superres/bounded_task_queue.h"
#include "superres/upscale_seams.h"
#include "superres/upscale_settings.h"
#include "superres/upscale_task.h"
#include "superres/worker_args.h"

namespace zenko {

// One upscaler's stages and queues.
struct UpscalePipeline {
  int (*load)(const LoaderArgs*);
  int (*proc)(const ProcessorArgs*);
  int (*save)(const SaverArgs*);
  BoundedTaskQueue<UpscaleTask>& proc_queue;
  BoundedTaskQueue<UpscaleTask>& save_queue;
};
extern const UpscalePipeline kCuganPipeline;
extern const UpscalePipeline kEsrganPipeline;

// A device entry as planned by its driver.
struct DeviceEntry {
  int gpuid = -1;
  int proc_threads = 1;    // processing threads sharing the entry's runner
  int runner_threads = 1;  // the runner's own CPU threads
  int tilesize = 0;
};

// Opens settings.model_path, asks `make_runner` for each entry's runner
// (`network` completed with the entry's device, threads and tile), then runs
// every pair of `files` through the pipeline with settings.jobs_save savers.
// 0 when every thread has ended; -1, before any thread starts, when the pack
// does not open or a runner does not load, and -1 after the run when a
// thread failed (its work threw outside any one image).
int run_upscale_job(const UpscalePipeline& pipeline, const UpscaleSettings& settings,
                    const std::vector<DeviceEntry>& entries, const RunnerRequest& network,
                    const RunnerFactory& make_runner, const LoaderArgs& files);

}  // namespace zenko
