#include "superres/upscale_job.h"

#include <memory>

#include "superres/task_queues.h"
#include "superres/worker_thread.h"
#include "superres/workers.h"

namespace zenko {

const UpscalePipeline kCuganPipeline{cugan_load_worker, cugan_proc_worker, cugan_save_worker, cugan_proc_queue,
                                     cugan_save_queue};
const UpscalePipeline kEsrganPipeline{esrgan_load_worker, esrgan_proc_worker, esrgan_save_worker, esrgan_proc_queue,
                                      esrgan_save_queue};

namespace {

// Stops and joins `threads`, each of which ends on the first end task it
// takes; false when any of them failed.
bool endAll(std::vector<std::unique_ptr<WorkerThread>>& threads, BoundedTaskQueue<UpscaleTask>& queue) {
  for (std::size_t i = 0; i < threads.size(); ++i) queue.put(UpscaleTask{});
  bool ended = true;
  for (const auto& thread : threads) {
    thread->join();
    ended = ended && !thread->failed();
  }
  threads.clear();
  return ended;
}

}  // namespace

int run_upscale_job(const UpscalePipeline& pipeline, const UpscaleSettings& settings,
                    const std::vector<DeviceEntry>& entries, const RunnerRequest& network,
                    const RunnerFactory& make_runner, const LoaderArgs& files) {
  ModelPackReader reader;
  if (!reader.open(settings.model_path)) return -1;

  std::vector<std::unique_ptr<UpscaleRunner>> runners;
  for (const DeviceEntry& entry : entries) {
    RunnerRequest request = network;
    request.gpuid = entry.gpuid;
    request.num_threads = entry.runner_threads;
    request.tilesize = entry.tilesize;
    runners.push_back(make_runner(reader, request));
    if (runners.back() == nullptr) return -1;
  }

  std::vector<ProcessorArgs> processor_args;
  for (const auto& runner : runners) processor_args.push_back(ProcessorArgs{runner.get()});
  const SaverArgs saver_args{settings.verbose};

  WorkerThread loader(pipeline.load, &files);
  std::vector<std::unique_ptr<WorkerThread>> processors;
  for (std::size_t i = 0; i < entries.size(); ++i)
    for (int t = 0; t < entries[i].proc_threads; ++t)
      processors.push_back(std::make_unique<WorkerThread>(pipeline.proc, &processor_args[i]));
  std::vector<std::unique_ptr<WorkerThread>> savers;
  for (int t = 0; t < settings.jobs_save; ++t)
    savers.push_back(std::make_unique<WorkerThread>(pipeline.save, &saver_args));

  // Every real task is queued before the first end task.
  loader.join();
  const bool processed = endAll(processors, pipeline.proc_queue);
  const bool saved = endAll(savers, pipeline.save_queue);
  return !loader.failed() && processed && saved ? 0 : -1;
}

}  // namespace zenko
