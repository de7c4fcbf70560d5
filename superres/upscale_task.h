#pragma once
// One image on its way through the upscaler pipeline.
#include <string>

#include "nn/mat.h"

namespace zenko {

// The id of the task that ends the worker taking it.
inline constexpr int kEndTaskId = -233;

struct UpscaleTask {
  int id = kEndTaskId;  // index of the image in the run's file list
  int scale = 0;
  std::string input_path;
  std::string output_path;
  // The decoder's malloc'd pixels, borrowed: copies share them, and they are
  // freed exactly once, when the image is done with (free_task_input).
  nn::Mat in_image;
  // Owned and shared by reference count; may borrow in_image's pixels when
  // the runner passes the input through.
  nn::Mat out_image;
};

// Both upscalers move the same record.
using CuganTask = UpscaleTask;
using EsrganTask = UpscaleTask;

}  // namespace zenko
