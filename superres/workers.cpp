#include "superres/workers.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "host/image/image_file.h"
#include "superres/image_decode.h"
#include "superres/image_encode.h"
#include "superres/task_queues.h"
#include "superres/upscale_paths.h"

namespace zenko {
namespace {

// How the two upscalers' pipelines differ.
struct Pipeline {
  BoundedTaskQueue<UpscaleTask>& proc_queue;
  BoundedTaskQueue<UpscaleTask>& save_queue;
  bool verbose_to_stderr;
};

const Pipeline kCugan{cugan_proc_queue, cugan_save_queue, false};
const Pipeline kEsrgan{esrgan_proc_queue, esrgan_save_queue, true};

using Pixels = std::unique_ptr<unsigned char, decltype(&std::free)>;

// OpenCV first; what it cannot read goes to the fallback decoder. A file
// that is refused by the image bounds (host/image/image_file.h) or cannot be
// read at all is not tried again.
Pixels decodeFile(const std::string& path, int& width, int& height, int& channels) {
  unsigned char* pixels = nullptr;
  {
    const std::optional<std::string> bytes = readImageFileBytes(path);
    if (!bytes) return Pixels(nullptr, &std::free);
    pixels = decode_image_opencv(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), width, height,
                                 channels);
  }
  return Pixels(pixels != nullptr ? pixels : read_image_wic(path, width, height, channels), &std::free);
}

// The task of input `i`; none when its image cannot be decoded.
std::optional<UpscaleTask> loadTask(const LoaderArgs& args, std::size_t i) {
  const std::string& input = args.input_files[i];
  int w = 0, h = 0, c = 0;
  Pixels pixels = decodeFile(input, w, h, c);
  if (!pixels) return std::nullopt;
  UpscaleTask task;
  task.id = static_cast<int>(i);
  task.scale = args.scale;
  task.input_path = input;
  task.output_path = args.output_files[i];
  // JPEG has no alpha.
  if (c == 4 && image_format_of_extension(file_extension_of(task.output_path)) == "jpg") {
    task.output_path += ".png";
    std::fprintf(stderr, "image %s has alpha channel ! %s will output %s\n", input.c_str(), input.c_str(),
                 task.output_path.c_str());
  }
  task.in_image = nn::Mat(w, h, pixels.release(), static_cast<std::size_t>(c), c);
  return task;
}

// scale·w × scale·h in the input's layout; false when it does not fit.
bool makeOutput(UpscaleTask& task) {
  const nn::Mat& in = task.in_image;
  const long long w = static_cast<long long>(in.w) * task.scale;
  const long long h = static_cast<long long>(in.h) * task.scale;
  if (task.scale < 1 || w > INT_MAX || h > INT_MAX) return false;
  task.out_image.create(static_cast<int>(w), static_cast<int>(h), in.elemsize, in.elempack);
  return !task.out_image.empty();
}

// The one place the decoded input is freed; the output may share it.
void releaseImages(UpscaleTask& task) {
  std::free(task.in_image.data);
  task.in_image.release();
  task.out_image.release();
}

void dropFailedTask(UpscaleTask& task) {
  std::fprintf(stderr, "process image %s failed\n", task.input_path.c_str());
  releaseImages(task);
}

bool writeOutput(const UpscaleTask& task) {
  const nn::Mat& out = task.out_image;
  const auto* pixels = static_cast<const unsigned char*>(out.data);
  const std::string format = image_format_of_extension(file_extension_of(task.output_path));
  if (format == "webp") return write_image_opencv(task.output_path, out.w, out.h, out.elempack, pixels);
  if (format == "png") return write_png_wic(task.output_path, out.w, out.h, out.elempack, pixels);
  if (format == "jpg") return write_jpeg_wic(task.output_path, out.w, out.h, out.elempack, pixels);
  return false;
}

// Each stage turns whatever its work on one image throws (memory that cannot
// be had, a library's error) into that image's failure and goes on with the
// next: a thread that ended early would leave its queue's other side
// waiting for good.

int loadImages(const LoaderArgs& args, const Pipeline& pipeline) {
  for (std::size_t i = 0; i < args.input_files.size(); ++i) {
    std::optional<UpscaleTask> task;
    try {
      task = loadTask(args, i);
    } catch (...) {
      task.reset();
    }
    if (!task) {
      std::fprintf(stderr, "decode image %s failed\n", args.input_files[i].c_str());
      continue;
    }
    pipeline.proc_queue.put(std::move(*task));
  }
  return 0;
}

int processImages(const ProcessorArgs& args, const Pipeline& pipeline) {
  for (;;) {
    UpscaleTask task = pipeline.proc_queue.get();
    if (task.id == kEndTaskId) return 0;
    bool processed = false;
    try {
      // Made here, not by the loader: queued tasks hold no output.
      processed = makeOutput(task) && args.runner->process(task.in_image, task.out_image) == 0;
    } catch (...) {
      processed = false;
    }
    if (!processed) {
      dropFailedTask(task);
      continue;
    }
    pipeline.save_queue.put(std::move(task));
  }
}

bool writtenOut(const UpscaleTask& task) {
  try {
    return writeOutput(task);
  } catch (...) {
    return false;
  }
}

int saveImages(const SaverArgs& args, const Pipeline& pipeline) {
  for (;;) {
    UpscaleTask task = pipeline.save_queue.get();
    if (task.id == kEndTaskId) return 0;
    if (!writtenOut(task))
      std::fprintf(stderr, "encode image %s failed\n", task.output_path.c_str());
    else if (args.verbose != 0)
      std::fprintf(pipeline.verbose_to_stderr ? stderr : stdout, "%s -> %s done\n", task.input_path.c_str(),
                   task.output_path.c_str());
    releaseImages(task);
  }
}

}  // namespace

int cugan_load_worker(const LoaderArgs* args) { return loadImages(*args, kCugan); }
int cugan_proc_worker(const ProcessorArgs* args) { return processImages(*args, kCugan); }
int cugan_save_worker(const SaverArgs* args) { return saveImages(*args, kCugan); }

int esrgan_load_worker(const LoaderArgs* args) { return loadImages(*args, kEsrgan); }
int esrgan_proc_worker(const ProcessorArgs* args) { return processImages(*args, kEsrgan); }
int esrgan_save_worker(const SaverArgs* args) { return saveImages(*args, kEsrgan); }

}  // namespace zenko
