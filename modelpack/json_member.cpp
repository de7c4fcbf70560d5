#include "modelpack/json_member.h"

#include <algorithm>
#include <climits>
#include <string>

#include "host/ipc/json_nesting.h"

namespace zenko {

nlohmann::json parsePackJson(std::string_view text) {
  if (!jsonNestingWithin(text)) {
    throw nlohmann::json::parse_error::create(101, 0, "pack JSON nests deeper than " + std::to_string(kMaxJsonNesting),
                                              nullptr);
  }
  return nlohmann::json::parse(text);
}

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
