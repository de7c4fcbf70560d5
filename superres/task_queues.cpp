#include "superres/task_queues.h"

namespace zenko {

BoundedTaskQueue<CuganTask> cugan_proc_queue;
BoundedTaskQueue<CuganTask> cugan_save_queue;
BoundedTaskQueue<EsrganTask> esrgan_proc_queue;
BoundedTaskQueue<EsrganTask> esrgan_save_queue;

}  // namespace zenko
