// brisque_pack <out.pack> [model.yml] [package]: converts OpenCV's LIVE
// BRISQUE model to the engine's BRISQUE model pack (--modelid 6).
#include <cstdio>
#include <exception>

#include "tools/brisque_model.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s <out.pack> [model.yml, default %s] [package and version]\n", argv[0],
                 zenko::tools::kLiveModelFile);
    return 2;
  }
  try {
    zenko::tools::writeBrisquePack(argc >= 3 ? argv[2] : zenko::tools::kLiveModelFile, argc == 4 ? argv[3] : "",
                                   argv[1]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
