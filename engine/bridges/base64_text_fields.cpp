#include "engine/bridges/base64_text_fields.h"

#include <string>
#include <vector>

#include "host/util/base64.h"

namespace zenko {

void decodeBase64TextFields(nlohmann::json& value) {
  if (value.is_array()) {
    for (nlohmann::json& element : value) decodeBase64TextFields(element);
    return;
  }
  if (!value.is_object()) return;
  std::vector<nlohmann::json*> coded;
  for (auto& [name, member] : value.items()) {
    decodeBase64TextFields(member);
    if (name == "one_str_utf8" || name == "single_str_utf8") coded.push_back(&member);
  }
  for (nlohmann::json* member : coded) {
    std::string text = member->get<std::string>();
    text.append((4 - text.size() % 4) % 4, '=');
    *member = base64Decode(text);
  }
}

}  // namespace zenko
