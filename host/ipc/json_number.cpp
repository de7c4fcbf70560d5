#include "host/ipc/json_number.h"

#include <cmath>
#include <limits>

namespace zenko {

namespace {

template <class Int>
std::optional<Int> toInt(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
      return static_cast<Int>(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return static_cast<Int>(value.get<std::uint64_t>());
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_float: {
      const double truncated = std::trunc(value.get<double>());
      if (!std::isfinite(truncated) || truncated < static_cast<double>(std::numeric_limits<Int>::min()) ||
          truncated > static_cast<double>(std::numeric_limits<Int>::max())) {
        return std::nullopt;
      }
      return static_cast<Int>(truncated);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::int32_t> jsonToInt32(const nlohmann::json& value) { return toInt<std::int32_t>(value); }

std::optional<std::uint32_t> jsonToUint32(const nlohmann::json& value) { return toInt<std::uint32_t>(value); }

}  // namespace zenko
