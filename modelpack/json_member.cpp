#include "modelpack/json_member.h"

#include <algorithm>
#include <climits>

namespace zenko {

const nlohmann::json& jsonMember(const nlohmann::json& value, const char* key) {
  static const nlohmann::json absent;
  if (!value.is_object()) return value[key];  // throws: only objects take keys
  auto it = value.find(key);
  return it == value.end() ? absent : *it;
}

int jsonNumber(const nlohmann::json& value, const char* key) {
  // Read as double: the library refuses booleans there, and a float cast
  // to int out of range would be undefined.
  const double number = jsonMember(value, key).get<double>();
  return static_cast<int>(std::clamp(number, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

}  // namespace zenko
