#include <clocale>
#include <cstdio>

#include "host/entry_options.h"
#include "host/modules_log.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Numbers are printed and parsed with a dot whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // The pass reorders argv: the echo shows the list as the modes will see it.
  zenko::readEntryOptions(argc, argv);
  for (int i = 0; i < argc; ++i) std::printf("%d. \"%s\"\r\n", i, argv[i]);
  zenko::writeModulesLog();
  return 0;
}
