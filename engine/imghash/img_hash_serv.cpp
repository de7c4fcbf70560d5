#include "engine/imghash/img_hash_serv.h"

namespace zenko {

using nlohmann::json;

void ImgHashServ::dispatch(int func, const json& data, json& reply) {
  switch (func) {
    case kRegisterFunction:
      registerClient(data, reply);
      break;
    case kFeatureFunction:
      reply["code"] = -1;
      break;
    default:
      break;
  }
}

int ImgHashServ::probe(json& content) {
  content = nullptr;
  return -1;
}

void ImgHashServ::runConsoleTest(const std::string&) {}

}  // namespace zenko
