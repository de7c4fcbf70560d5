/*
 * Wires one upscaler's entry points and global queues into a run like a driver's. The loader
 * thread starts with processing and saving threads, then ends them in order with one empty task
 * per thread on each queue.
 */
#include "tests/superres/worker_pipeline.h"

#include <memory>
#include <vector>

#include "superres/worker_thread.h"
#include "superres/workers.h"

namespace zenko::test {

const Upscaler kCugan{
    "Cugan", cugan_load_worker, cugan_proc_worker, cugan_save_worker, &cugan_proc_queue, &cugan_save_queue, false};
// The last field records that Esrgan's saver writes its verbose lines to stderr, while Cugan's use
// stdout.
const Upscaler kEsrgan{
    "Esrgan", esrgan_load_worker, esrgan_proc_worker, esrgan_save_worker, &esrgan_proc_queue, &esrgan_save_queue, true};

void runPipeline(const Upscaler& u, const UpscaleRunner& runner, const LoaderArgs& load, int verbose, int proc_threads,
                 int save_threads) {
  const ProcessorArgs proc{&runner};
  const SaverArgs save{verbose};
  WorkerThread loader(u.load, &load);
  std::vector<std::unique_ptr<WorkerThread>> procs, savers;
  for (int i = 0; i < proc_threads; ++i) procs.push_back(std::make_unique<WorkerThread>(u.proc, &proc));
  for (int i = 0; i < save_threads; ++i) savers.push_back(std::make_unique<WorkerThread>(u.save, &save));
  // Waiting for the loader first means every real task is queued before any end task.
  loader.join();
  // Each processing thread takes one empty UpscaleTask as its signal to stop.
  for (int i = 0; i < proc_threads; ++i) u.proc_queue->put(UpscaleTask{});
  procs.clear();
  for (int i = 0; i < save_threads; ++i) u.save_queue->put(UpscaleTask{});
  savers.clear();
}

}  // namespace zenko::test
