#include "modelpack/model_pack_scramble.h"

#include <array>

namespace zenko {

void scrambleEntryBytes(void* data, std::size_t size) {
  std::array<std::uint8_t, kScramblePeriod> key;
  for (unsigned r = 0; r < kScramblePeriod; r++)
    key[r] = (kScrambleMask >> r) & 1 ? kScrambleMaskedByte : kScrambleOtherByte;
  auto* p = static_cast<std::uint8_t*>(data);
  // Whole periods first, so the inner loop needs no division.
  std::size_t i = 0;
  for (; i + kScramblePeriod <= size; i += kScramblePeriod)
    for (unsigned r = 0; r < kScramblePeriod; r++) p[i + r] ^= key[r];
  for (unsigned r = 0; i < size; i++, r++) p[i] ^= key[r];
}

}  // namespace zenko
