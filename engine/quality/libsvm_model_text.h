#pragma once
// Where a libsvm text model ends inside a larger buffer. libsvm reads a
// model to the end of its file, so only the model's own text may be handed
// over: header lines up to "SV", then total_sv support-vector lines.
#include <cstddef>
#include <optional>
#include <string_view>

namespace zenko {

// The length of the model text at the start of `bytes`: through the newline
// that ends its last support-vector line. Nothing when the header has no
// "SV" line, no non-negative "total_sv" before it, or a line of the text
// does not end within `bytes` (it runs on beyond them).
std::optional<std::size_t> libsvmModelLength(std::string_view bytes);

}  // namespace zenko
