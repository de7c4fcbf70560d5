#pragma once
// Reading a JSON value as a 32-bit number the way requests expect: an
// integer keeps its low 32 bits, a floating-point number is truncated toward
// zero, true is 1 and false is 0. A floating-point value that is not finite
// or lies outside the target range after truncation, and every value of
// another kind, gives none.
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace zenko {

std::optional<std::int32_t> jsonToInt32(const nlohmann::json& value);
std::optional<std::uint32_t> jsonToUint32(const nlohmann::json& value);

}  // namespace zenko
