// nn_fixture <description.txt> <out.param> <out.bin>: writes a network from a
// text description (see parse_net_description).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/nn_fixture_writer.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <description.txt> <out.param> <out.bin>\n", argv[0]);
    return 2;
  }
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
