// niqe_train OUT.inc [PHOTOS]: trains the NIQE score's pristine model on the
// nature photos of mate-backgrounds and writes it as C++ source.
#include <cstdio>
#include <exception>
#include <string>

#include "host/util/file_util.h"
#include "tools/niqe_training.h"
#include "tools/program_usage.h"

int main(int argc, char** argv) {
  const std::string usage = std::string("usage: niqe_train OUT.inc [PHOTOS]\n") +
                            "  Trains the NIQE pristine model on the photos of the folder PHOTOS (default " +
                            zenko::tools::kNiqePhotoFolder +
                            ")\n"
                            "  and writes it as C++ source to OUT.inc.\n";
  if (const auto code = zenko::tools::checkNameArguments(argc, argv, 1, 2, usage)) return *code;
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
