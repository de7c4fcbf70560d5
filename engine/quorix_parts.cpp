#include "engine/quorix_parts.h"

namespace zenko {

QuorixParts quorixParts() { return QuorixParts{}; }

}  // namespace zenko
