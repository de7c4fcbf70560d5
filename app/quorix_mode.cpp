#include <cstdio>

#include "engine/quorix_serv.h"
#include "app/mode_serving.h"
#include "app/my_zenko_wrap.h"
#include "app/service_modes.h"
#include "host/util/text_encoding.h"
#include "ocr/models/ocr_options.h"

namespace zenko {

int runQuorixMode(const EntryOptions& options, int testSwitch) {
  MyZenkoWrap factory;
  IQuoQuorix* engine = factory.CreateQuorixLite();
  if (engine == nullptr) {
    std::fprintf(stderr, "CreateQuorixLite fail\n");
    return -1;
  }
  engine->setThreads(OcrOptions::instance().numThread);
  engine->setGpu(OcrOptions::instance().GPU);
  // --pytorch is accepted and has no effect.
  engine->init(options.modelId, acpToWide(options.modelFile.c_str()).c_str(), acpToWide(options.torch.c_str()).c_str());
  return serveEngine<QuorixServ>(engine, options.parentServ, options.clientServ, testSwitch, [](QuorixServ& service) {
    std::printf("startQuorix\n");
    runConsoleLoop([&service](const std::string& line) { service.runConsoleTest(line); });
  });
}

}  // namespace zenko
