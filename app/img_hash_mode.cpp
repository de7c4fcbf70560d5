#include <cstdio>

#include "engine/imghash/img_hash_serv.h"
#include "app/mode_serving.h"
#include "app/my_zenko_wrap.h"
#include "app/service_modes.h"
#include "host/util/text_encoding.h"
#include "ocr/models/ocr_options.h"

namespace zenko {

int runImgHashMode(const EntryOptions& options, int testSwitch) {
  MyZenkoWrap factory;
  IQuoImgHash* engine = factory.CreateImgHashLite();
  if (engine == nullptr) {
    std::fprintf(stderr, "CreateImgHashLite fail\n");
    return -1;
  }
  engine->setThreads(OcrOptions::instance().numThread);
  engine->setGpu(OcrOptions::instance().GPU);
  engine->loadModel(acpToWide(options.modelFile.c_str()).c_str());
  return serveEngine<ImgHashServ>(engine, options.parentServ, options.clientServ, testSwitch, [](ImgHashServ& service) {
    std::printf("startImgHash\n");
    runConsoleLoop([&service](const std::string& line) { service.runConsoleTest(line); });
  });
}

}  // namespace zenko
