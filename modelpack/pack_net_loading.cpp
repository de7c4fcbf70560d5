/*
 * Each loader takes a reader over the entry's bytes and passes it to the network, and a return of
 * zero from the network counts as success.
 */
#include "modelpack/pack_net_loading.h"

namespace zenko {

bool loadParamEntry(nn::Net& net, const std::shared_ptr<QuorixModelData>& entry) {
  // A null reader means the entry's file could not be positioned, and the load fails just as it
  // does for a null entry.
  auto reader = entry ? entry->reader() : nullptr;
  return reader && net.load_param(*reader) == 0;
}

bool loadWeightsEntry(nn::Net& net, const std::shared_ptr<QuorixModelData>& entry) {
  auto reader = entry ? entry->reader() : nullptr;
  return reader && net.load_model(*reader) == 0;
}

}  // namespace zenko
