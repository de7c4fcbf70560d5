// modelpack: builds a model pack from files, and lists what a pack holds.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "modelpack/model_pack_reader.h"
#include "modelpack/pack_net_loading.h"
#include "nn/net.h"
#include "tools/model_pack_writer.h"
#include "tools/program_usage.h"

namespace {

using zenko::ModelPackReader;

constexpr const char* kUsage =
    "usage: modelpack build OUT [--scramble|--plain] --json F --param F --bin F ...\n"
    "         entries in the order given (at least one); --scramble stores the entries after it\n"
    "         scrambled, --plain plain (the default). The index and style lists are read only\n"
    "         from scrambled JSON entries.\n"
    "       modelpack list PACK\n";

bool isName(const char* argument) { return argument[0] != '-'; }

int build(int argc, char** argv) {
  if (!isName(argv[2])) return zenko::tools::printUsage(kUsage, false);
  zenko::tools::ModelPackWriter writer;
  bool scrambled = false;
  bool entries = false;
  for (int i = 3; i < argc; i++) {
    const std::string opt = argv[i];
    if (opt == "--scramble" || opt == "--plain") {
      scrambled = opt == "--scramble";
      continue;
    }
    const int type = opt == "--json"    ? zenko::kJsonEntry
                     : opt == "--param" ? zenko::kParamEntry
                     : opt == "--bin"   ? zenko::kWeightsEntry
                                        : -1;
    if (type < 0 || i + 1 >= argc || !isName(argv[i + 1])) return zenko::tools::printUsage(kUsage, false);
    entries = true;
    if (!writer.addFile(type, argv[++i], scrambled)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
  }
  if (!entries) return zenko::tools::printUsage(kUsage, false);
  if (!writer.save(argv[2])) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

const char* typeName(std::uint32_t type) {
  switch (type) {
    case zenko::kJsonEntry:
      return "json";
    case zenko::kWeightsEntry:
      return "weights";
    case zenko::kParamEntry:
      return "param";
    default:
      return "unknown";
  }
}

int list(const char* path) {
  ModelPackReader reader;
  if (!reader.open(path)) {
    std::fprintf(stderr, "%s: not a valid model pack\n", path);
    return 1;
  }
  const zenko::ModelPackHeader& h = reader.header();
  std::printf("header: headerSize %u version %u fileSize %llu entryCount %d\n", h.headerSize, h.version,
              static_cast<unsigned long long>(h.fileSize), h.entryCount);
  int perType[3] = {0, 0, 0};
  for (std::size_t i = 0; i < reader.entries().size(); i++) {
    const zenko::ModelPackEntry& e = reader.entries()[i];
    std::printf("entry %zu: %s", i, typeName(e.type));
    if (e.type < 3) std::printf(" %d", perType[e.type]++);
    std::printf(", %s, size %llu, offset %llu, recordSize %u\n",
                e.storage == zenko::kScrambledStorage ? "scrambled" : "plain", static_cast<unsigned long long>(e.size),
                static_cast<unsigned long long>(e.offset), e.recordSize);
  }
  try {
    const nlohmann::json index = reader.readIndex();
    if (index.contains("json") && index["json"].is_object() && index["json"].contains("list"))
      std::printf("list: %s\n", index["json"]["list"].dump().c_str());
    else
      std::printf("list: none\n");
  } catch (const std::exception& e) {
    std::printf("list: unreadable index (%s)\n", e.what());
  }
  for (int n = 0; n < perType[zenko::kParamEntry]; n++) {
    nn::Net net;
    std::printf("param %d:", n);
    if (!zenko::loadParamEntry(net, reader.openEntry(zenko::kParamEntry, n)))
      std::printf(" does not load (%s)", net.last_error().c_str());
    for (const auto& layer : net.layers()) std::printf(" %s", layer->type.c_str());
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (zenko::tools::isHelpOption(argv[i])) return zenko::tools::printUsage(kUsage, true);
  if (argc >= 3 && std::strcmp(argv[1], "build") == 0) return build(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "list") == 0 && isName(argv[2])) return list(argv[2]);
  return zenko::tools::printUsage(kUsage, false);
}
