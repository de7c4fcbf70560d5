#pragma once
// The worker threads of one upscaling run, started and ended as a driver
// does, for the worker tests.
#include <ostream>

#include "superres/task_queues.h"
#include "superres/upscale_runner.h"
#include "superres/worker_args.h"

namespace zenko::test {

struct Upscaler {
  const char* name;
  int (*load)(const LoaderArgs*);
  int (*proc)(const ProcessorArgs*);
  int (*save)(const SaverArgs*);
  BoundedTaskQueue<UpscaleTask>* proc_queue;
  BoundedTaskQueue<UpscaleTask>* save_queue;
  bool verbose_on_stderr;
};

extern const Upscaler kCugan;
extern const Upscaler kEsrgan;

inline void PrintTo(const Upscaler& u, std::ostream* os) { *os << u.name; }

// The loader, then end tasks for the processing threads, then for the savers.
void runPipeline(const Upscaler& u, const UpscaleRunner& runner, const LoaderArgs& load, int verbose = 0,
                 int proc_threads = 2, int save_threads = 2);

}  // namespace zenko::test
