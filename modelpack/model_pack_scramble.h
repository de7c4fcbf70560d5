#pragma once
// The scrambling of a pack's stored entries. Byte i of an entry's data
// (counted from 0) is XORed with kScrambleMaskedByte when bit (i mod
// kScramblePeriod) of kScrambleMask is set, else with kScrambleOtherByte.
// XOR makes one routine scramble and unscramble.
#include <cstddef>
#include <cstdint>

namespace zenko {

inline constexpr unsigned kScramblePeriod = 7;
inline constexpr std::uint8_t kScrambleMask = 0x2D;  // remainders 0, 2, 3 and 5
inline constexpr std::uint8_t kScrambleMaskedByte = 0x5A;
inline constexpr std::uint8_t kScrambleOtherByte = 0xC3;

// Scrambles or unscrambles `size` bytes of an entry's data in place, the
// first of them at position 0.
void scrambleEntryBytes(void* data, std::size_t size);

}  // namespace zenko
