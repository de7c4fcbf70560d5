#pragma once
// The description of a style-model pack, kept in its first JSON entry:
// {"count": n, "list": [{"name", "uniqueid", "binidx", "paridx", "style"?, "stylecn"?}...]}.
#include <string>
#include <string_view>
#include <vector>

namespace zenko {

struct StyleEntry {
  std::string name;
  int uniqueid = 0;     // the style id of requests
  int binidx = 0;       // position among the weights entries
  int paridx = 0;       // position among the param entries
  std::string style;    // "" when absent
  std::string stylecn;  // "" when absent
};

struct StyleList {
  int count = 0;  // kept as given; the records are those of "list"
  std::vector<StyleEntry> list;
};

// Parses the JSON text into `out`. Malformed text (text nesting deeper than
// kMaxJsonNesting too) and values of the wrong kind raise the JSON library's
// exceptions, and `out` is left as it was.
void parseStyleList(std::string_view text, StyleList& out);

}  // namespace zenko
