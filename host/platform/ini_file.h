#pragma once
// Values of INI files: sections and keys compared without regard to case.
#include <filesystem>
#include <optional>
#include <string>

namespace zenko {

// The value of the first `key` in `section`, or nothing when the file, the
// section or the key is missing.
std::optional<std::string> readIniValue(const std::filesystem::path& file, const std::string& section,
                                        const std::string& key);

}  // namespace zenko
