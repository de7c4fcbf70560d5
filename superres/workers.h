#pragma once
// The three stages of an upscaling run, for each upscaler. The loader decodes
// every input into a task for the proc queue; processing threads make each
// task's output image, run the runner and pass the task to the save queue;
// savers write the results.
// Processing threads and savers end when they take a task with kEndTaskId.
// A failing image is reported on standard error and skipped:
//   "decode image %s failed\n"    input not readable or not decodable
//   "process image %s failed\n"   the runner failed (or no output fits)
//   "encode image %s failed\n"    no writer for the output's extension, or
//                                 writing failed
// A 4-channel image bound for a JPEG name is written as PNG under that name
// + ".png", announced by "image %s has alpha channel ! %s will output %s\n".
// With verbose set, "%s -> %s done\n" follows each written image: on
// standard output for Real-CUGAN, standard error for Real-ESRGAN. Each
// returns 0.
#include "superres/worker_args.h"

namespace zenko {

int cugan_load_worker(const LoaderArgs* args);
int cugan_proc_worker(const ProcessorArgs* args);
int cugan_save_worker(const SaverArgs* args);

int esrgan_load_worker(const LoaderArgs* args);
int esrgan_proc_worker(const ProcessorArgs* args);
int esrgan_save_worker(const SaverArgs* args);

}  // namespace zenko
