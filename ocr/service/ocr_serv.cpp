#include "ocr/service/ocr_serv.h"

namespace zenko {

using nlohmann::json;

void OCRServ::dispatch(int func, const json& data, json& reply) {
  switch (func) {
    case kRegisterFunction:
      registerClient(data, reply);
      break;
    case kOcrFunction:
    case kGpuListFunction:
      reply["code"] = -1;
      reply["content"] = nullptr;
      break;
    default:
      break;
  }
}

int OCRServ::probe(json& content) {
  content = nullptr;
  return -1;
}

}  // namespace zenko
