#pragma once
// Reading members of pack JSON the way the lookups need it: a missing key is
// null, and every wrong kind raises the JSON library's own exception.
#include <string_view>

#include <nlohmann/json.hpp>

namespace zenko {

// The document of pack JSON text. Text nesting deeper than requests may
// (kMaxJsonNesting) raises the library's parse error before any value is
// built, as malformed text does.
nlohmann::json parsePackJson(std::string_view text);

// The value under `key`, null when absent. A value that is not an object
// raises the library's error for a string index ("cannot use operator[] with
// a string argument with ...").
const nlohmann::json& jsonMember(const nlohmann::json& value, const char* key);

// The number under `key` as an int, truncated and held to the int range;
// anything else raises "type must be number, but is ...".
int jsonNumber(const nlohmann::json& value, const char* key);

}  // namespace zenko
