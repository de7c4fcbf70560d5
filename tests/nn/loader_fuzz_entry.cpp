/*
 * Splits the bytes at the first NUL into description text and weights, loads both into a fresh
 * network, and accepts a success or any failure that left a message.
 */
#include "tests/nn/loader_fuzz_entry.h"

#include <cstring>
#include <string>

#include "nn/data_reader.h"
#include "nn/net.h"

namespace zenko::test {

bool load_network_from_bytes(const uint8_t* data, size_t size) {
  const void* nul = std::memchr(data, 0, size);
  const size_t text_size = nul ? static_cast<const uint8_t*>(nul) - data : size;
  const std::string text(reinterpret_cast<const char*>(data), text_size);
  nn::Net net;
  if (net.load_param_mem(text.c_str()) != 0) return !net.last_error().empty();
  // The NUL itself is skipped; without a NUL there are no weight bytes.
  const size_t rest = nul ? size - text_size - 1 : 0;
  nn::DataReaderFromMemory weights(nul ? data + text_size + 1 : data + size, rest);
  if (net.load_model(weights) != 0) return !net.last_error().empty();
  // Reading past the supplied bytes counts as failure.
  return weights.consumed() <= rest;
}

}  // namespace zenko::test
