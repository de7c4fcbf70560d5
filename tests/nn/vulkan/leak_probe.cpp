// Run in the sanitizer build: starts and ends the GPU instance as zenkoserv
// does, which leaves whatever the Vulkan driver keeps for the whole process,
// and with --leak loses a block of its own.
#include <cstring>

#include "nn/vulkan/gpu.h"

namespace {

char* volatile lost;

[[gnu::noinline]] void loseABlockOfOurs() {
  lost = new char[24];
  lost = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  nn::create_gpu_instance();
  const int gpus = nn::get_gpu_count();
  nn::destroy_gpu_instance();
  if (argc > 1 && std::strcmp(argv[1], "--leak") == 0) loseABlockOfOurs();
  return gpus > 0 ? 0 : 2;
}
