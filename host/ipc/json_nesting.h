#pragma once
// A cheap look at a JSON text before a document is built from it: a text of
// a few megabytes of '[' would otherwise become millions of nested values
// (gigabytes, and a recursion as deep when they are freed).
#include <string_view>

namespace zenko {

// No request of any service nests deeper than a few levels.
inline constexpr int kMaxJsonNesting = 64;

// False when arrays and objects in `text` nest deeper than `maxDepth`;
// brackets inside strings do not count. Says nothing else about validity.
bool jsonNestingWithin(std::string_view text, int maxDepth = kMaxJsonNesting);

}  // namespace zenko
