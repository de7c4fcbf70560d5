#include "engine/quality/niqe_pristine_model.h"

namespace zenko {

#include "engine/quality/niqe_pristine_model.inc"

}  // namespace zenko
