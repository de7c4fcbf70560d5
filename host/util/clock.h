#pragma once

namespace zenko {

// Milliseconds from a monotonic clock, with sub-millisecond resolution; only
// differences between two readings mean anything.
double nowMs();

}  // namespace zenko
