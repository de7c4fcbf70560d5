#pragma once
// The one way a network is loaded from pack entries: the entry's bytes, from
// memory or from the file at its offset, and never a byte beyond the entry.
// The network copies what it reads; its users keep the entries for the
// network's life all the same, as their model records say.
#include <memory>

#include "modelpack/quorix_model_data.h"
#include "nn/net.h"

namespace zenko {

// Loads a param entry's description into `net`; false for a null entry or
// when the network refuses the text.
bool loadParamEntry(nn::Net& net, const std::shared_ptr<QuorixModelData>& entry);

// Loads a weights entry into `net` (after its description); false for a null
// entry or when the network cannot read all its weights within the entry.
bool loadWeightsEntry(nn::Net& net, const std::shared_ptr<QuorixModelData>& entry);

}  // namespace zenko
