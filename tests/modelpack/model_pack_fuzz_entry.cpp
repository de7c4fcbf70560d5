#include "tests/modelpack/model_pack_fuzz_entry.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "modelpack/model_pack_reader.h"
#include "modelpack/pack_net_loading.h"
#include "nn/net.h"

namespace zenko::test {

namespace {

void lookUpEveryModel(const ModelPackReader& reader) {
  const nlohmann::json index = reader.readIndex();
  auto json = index.find("json");
  if (json == index.end() || !json->is_object() || !json->contains("list")) return;
  for (const nlohmann::json& item : (*json)["list"]) {
    if (!item.is_object() || !item.contains("uniqueid") || !item["uniqueid"].is_number()) continue;
    const double id = item["uniqueid"].get<double>();
    if (id < INT32_MIN || id > INT32_MAX) continue;
    reader.openModelEntry(kWeightsEntry, static_cast<int>(id));
    reader.openModelEntry(kParamEntry, static_cast<int>(id));
  }
}

}  // namespace

bool exerciseModelPack(const std::filesystem::path& scratch, const uint8_t* data, size_t size) {
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ModelPackReader reader;
  if (!reader.open(scratch)) return false;
  int counts[3] = {0, 0, 0};
  for (int type = 0; type < 3; type++)
    while (auto entry = reader.openEntry(type, counts[type])) {
      if (entry->inMemory() && entry->data()[entry->size()] != '\0') std::abort();
      counts[type]++;
    }
  try {
    lookUpEveryModel(reader);
  } catch (const nlohmann::json::exception&) {
  }
  try {
    StyleList styles;
    if (auto entry = reader.openEntry(kJsonEntry, 0)) entry->parseStyleList(styles);
  } catch (const nlohmann::json::exception&) {
  }
  for (int p = 0; p < counts[kParamEntry]; p++)
    for (int w = 0; w < counts[kWeightsEntry]; w++) {
      nn::Net net;
      if (!loadParamEntry(net, reader.openEntry(kParamEntry, p))) break;
      loadWeightsEntry(net, reader.openEntry(kWeightsEntry, w));
    }
  return true;
}

}  // namespace zenko::test
