#pragma once
// One pass of every reader operation over arbitrary bytes written as a pack
// file. Shared by the field-sweep test and the libFuzzer target.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace zenko::test {

// Writes the bytes to `scratch`, opens it as a pack and, when it opens,
// opens every entry by position, reads the index, looks up every "uniqueid"
// in it, reads the style list, and loads every param entry with every
// weights entry into a network. True when the pack opened.
bool exerciseModelPack(const std::filesystem::path& scratch, const uint8_t* data, size_t size);

}  // namespace zenko::test
