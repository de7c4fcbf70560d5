// nn_fixture DESCRIPTION.txt OUT.param OUT.bin: writes a network from a
// text description (see parse_net_description).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/nn_fixture_writer.h"
#include "tools/program_usage.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: nn_fixture DESCRIPTION.txt OUT.param OUT.bin\n"
      "  Writes the network that DESCRIPTION.txt describes as OUT.param and OUT.bin.\n"
      "  One statement a line, '#' starts a comment:\n"
      "    layer TYPE NAME BOTTOMS TOPS [ID=VALUE ...]   blob lists comma-separated, '-' for none;\n"
      "                                                 a value with ',' is an array, '.' or 'e' makes floats\n"
      "    weights raw|float32|float16|int8|quantized V1 V2 ...\n"
      "    weights STORAGE fill COUNT VALUE\n";
  if (const auto code = zenko::tools::checkNameArguments(argc, argv, 3, 3, kUsage)) return *code;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  zenko::tools::NetWriter writer;
  std::string error;
  if (!zenko::tools::parse_net_description(text.str(), writer, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (!writer.save(argv[2], argv[3])) {
    std::fprintf(stderr, "cannot write %s or %s\n", argv[2], argv[3]);
    return 1;
  }
  return 0;
}
