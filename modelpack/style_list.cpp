/*
 * Parses into a local list and moves it into out only at the end, so any exception from the JSON
 * library leaves out untouched. "count" is stored as given and is never checked against the length
 * of "list".
 */
#include "modelpack/style_list.h"

#include <nlohmann/json.hpp>

#include "modelpack/json_member.h"

namespace zenko {

void parseStyleList(std::string_view text, StyleList& out) {
  const nlohmann::json doc = parsePackJson(text);
  StyleList parsed;
  parsed.count = jsonMember(doc, "count").get<int>();
  const nlohmann::json& list = jsonMember(doc, "list");
  // A list that is not an array raises the library's error for an index.
  for (std::size_t i = 0; i < list.size(); i++) {
    const nlohmann::json& item = list[i];
    StyleEntry style;
    style.name = jsonMember(item, "name").get<std::string>();
    style.uniqueid = jsonNumber(item, "uniqueid");
    style.binidx = jsonNumber(item, "binidx");
    style.paridx = jsonNumber(item, "paridx");
    // An absent key leaves an empty string; a key that is present with a non-string value throws.
    if (item.contains("style")) style.style = item["style"].get<std::string>();
    if (item.contains("stylecn")) style.stylecn = item["stylecn"].get<std::string>();
    parsed.list.push_back(std::move(style));
  }
  out = std::move(parsed);
}

}  // namespace zenko
