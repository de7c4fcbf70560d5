#pragma once
// Reading members of pack JSON the way the lookups need it: a missing key is
// null, and every wrong kind raises the JSON library's own exception.
#include <nlohmann/json.hpp>

namespace zenko {

// The value under `key`, null when absent. A value that is not an object
// raises the library's error for a string index ("cannot use operator[] with
// a string argument with ...").
const nlohmann::json& jsonMember(const nlohmann::json& value, const char* key);

// The number under `key` as an int, truncated and held to the int range;
// anything else raises "type must be number, but is ...".
int jsonNumber(const nlohmann::json& value, const char* key);

}  // namespace zenko
