#include <signal.h>

#include <clocale>
#include <cstdio>

#include "app/entry_options.h"
#include "app/modules_log.h"
#include "app/my_zenko_wrap.h"
#include "app/service_modes.h"
#include "ocr/models/ocr_options.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Numbers are printed and parsed with a dot whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A parent that closes its end early must not kill the process.
  signal(SIGPIPE, SIG_IGN);

  // The pass reorders argv: the echo shows the list as the modes will see it.
  const zenko::EntryOptions options = zenko::readEntryOptions(argc, argv);
  zenko::MyZenkoWrap factory;
  factory.init();
  const int result = zenko::runService(argc, argv, options);

  factory.shutdownGpu();
  zenko::OcrOptions::destroyInstance();
  zenko::writeModulesLog();
  factory.release();
  return result;
}
