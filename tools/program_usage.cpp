#include "tools/program_usage.h"

#include <cstdio>

namespace zenko::tools {

bool isHelpOption(std::string_view argument) { return argument == "--help" || argument == "-h"; }

int printUsage(std::string_view usage, bool asked) {
  std::FILE* stream = asked ? stdout : stderr;
  std::fwrite(usage.data(), 1, usage.size(), stream);
  std::fflush(stream);
  return asked ? 0 : kUsageError;
}

std::optional<int> checkNameArguments(int argc, char** argv, int least, int most, std::string_view usage) {
  bool option = false;
  for (int i = 1; i < argc; ++i) {
    if (isHelpOption(argv[i])) return printUsage(usage, true);
    option = option || argv[i][0] == '-';
  }
  const int count = argc - 1;
  if (option || count < least || count > most) return printUsage(usage, false);
  return std::nullopt;
}

}  // namespace zenko::tools
