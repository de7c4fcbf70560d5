#pragma once
// The process-wide queues between the upscaler stages. They carry no run
// identity: one run of each upscaler at a time, and a run that ends normally
// leaves its two queues empty.
#include "superres/bounded_task_queue.h"
#include "superres/upscale_task.h"

namespace zenko {

extern BoundedTaskQueue<CuganTask> cugan_proc_queue;
extern BoundedTaskQueue<CuganTask> cugan_save_queue;
extern BoundedTaskQueue<EsrganTask> esrgan_proc_queue;
extern BoundedTaskQueue<EsrganTask> esrgan_save_queue;

}  // namespace zenko
