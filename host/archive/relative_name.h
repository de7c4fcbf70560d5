#pragma once
// Names of files inside a folder, as archives and their digest lists give
// them: they must stay inside that folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenko {

// The folder levels and the final name of `name`, split at '/' and '\'
// (archives made on Windows use either), with empty and "." levels dropped.
// Nothing when the name is absolute, has a ".." level, or names nothing.
std::optional<std::vector<std::string>> splitRelativeName(std::string_view name);

inline bool isSafeRelativeName(std::string_view name) { return splitRelativeName(name).has_value(); }

}  // namespace zenko
