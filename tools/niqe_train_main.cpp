// niqe_train <out.inc> [photo folder]: trains the NIQE score's pristine model
// on the nature photos of mate-backgrounds and writes it as C++ source.
#include <cstdio>
#include <exception>

#include "host/util/file_util.h"
#include "tools/niqe_training.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <out.inc> [photo folder, default %s]\n", argv[0],
                 zenko::tools::kNiqePhotoFolder);
    return 2;
  }
  try {
    const auto training = zenko::tools::trainNiqeModel(argc == 3 ? argv[2] : zenko::tools::kNiqePhotoFolder);
    for (const auto& photo : training.photos)
      std::printf("%s: kept %d of %d blocks\n", photo.name.c_str(), photo.kept, photo.blocks);
    const std::string source = zenko::tools::niqeModelSource(training);
    if (zenko::writeWholeFile(argv[1], source.data(), source.size()) != 0) {
      std::fprintf(stderr, "cannot write %s\n", argv[1]);
      return 1;
    }
    std::printf("%d blocks; model written to %s\n", training.blocks, argv[1]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
