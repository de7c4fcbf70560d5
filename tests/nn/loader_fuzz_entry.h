#pragma once
// One loader run on arbitrary bytes: the text before the first NUL is the
// network description, the rest the weights. Shared by the corruption test
// and the libFuzzer target.
#include <cstddef>
#include <cstdint>

namespace zenko::test {

// True when the bytes loaded, or when loading failed with a message.
bool load_network_from_bytes(const uint8_t* data, size_t size);

}  // namespace zenko::test
