#pragma once
// SHA-256 (FIPS 180-4) of a buffer or a file, as 64 lower-case hexadecimal
// digits: names exactly which bytes a generated file was made from.
#include <filesystem>
#include <string>
#include <string_view>

namespace zenko {

std::string sha256Hex(std::string_view data);

// The digest of the whole file; empty text when it cannot be read.
std::string fileSha256Hex(const std::filesystem::path& path);

}  // namespace zenko
