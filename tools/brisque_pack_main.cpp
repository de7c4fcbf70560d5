// brisque_pack OUT.pack [MODEL.yml] [PACKAGE]: converts OpenCV's LIVE BRISQUE
// model to the engine's BRISQUE model pack (--modelid 6).
#include <cstdio>
#include <exception>
#include <string>

#include "tools/brisque_model.h"
#include "tools/program_usage.h"

int main(int argc, char** argv) {
  const std::string usage = std::string("usage: brisque_pack OUT.pack [MODEL.yml] [PACKAGE]\n") +
                            "  Writes OpenCV's BRISQUE model MODEL.yml (default " + zenko::tools::kLiveModelFile +
                            ")\n"
                            "  as the engine's BRISQUE model pack OUT.pack; PACKAGE (the package and version it\n"
                            "  came from) is noted in the pack's JSON entry.\n";
  if (const auto code = zenko::tools::checkNameArguments(argc, argv, 1, 3, usage)) return *code;
  try {
    zenko::tools::writeBrisquePack(argc >= 3 ? argv[2] : zenko::tools::kLiveModelFile, argc == 4 ? argv[3] : "",
                                   argv[1]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
