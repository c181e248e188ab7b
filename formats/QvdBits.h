// Extraction of a field's stored value from a bit-packed QVD record. The
// record readers and the table model decode cells with this one routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vyro {

// The `bitWidth` bits (0..32) that start `bitOffset` bits into `data`, read
// least significant bit first. Bits past `size` count as 0 and are never
// read. Widths outside 0..32 and negative offsets give 0: the header reader
// refuses such layouts before records are read.
//
// A 64-bit window is used because a field of more than 25 bits that starts
// mid-byte reaches a fifth byte, which a 32-bit word cannot hold.
inline std::uint32_t QvdExtractBits(const std::uint8_t* data, std::size_t size,
                                    std::int64_t bitOffset, std::int32_t bitWidth) noexcept {
  if (bitWidth <= 0 || bitWidth > 32 || bitOffset < 0) return 0;
  const std::uint64_t startByte = static_cast<std::uint64_t>(bitOffset) >> 3;
  if (startByte >= size) return 0;
  const unsigned shift = static_cast<unsigned>(bitOffset & 7);
  const std::size_t avail = size - static_cast<std::size_t>(startByte);
  std::uint64_t w = 0;
  if (avail >= 8) {
    std::uint8_t b[8];
    std::memcpy(b, data + startByte, 8);
    for (int k = 7; k >= 0; --k) w = (w << 8) | b[k];
  } else {
    // Only the bytes the field can touch: at most five.
    const std::size_t need = (shift + static_cast<unsigned>(bitWidth) + 7) / 8;
    const std::size_t n = need < avail ? need : avail;
    for (std::size_t k = n; k-- > 0;) w = (w << 8) | data[startByte + k];
  }
  const std::uint64_t mask = (std::uint64_t{1} << bitWidth) - 1;
  return static_cast<std::uint32_t>((w >> shift) & mask);
}

// The symbol index a stored value stands for, or -1 (NULL) when it falls
// outside 0 .. symbolCount-1.
inline std::int64_t QvdSymbolIndex(std::uint32_t stored, std::int32_t bias,
                                   std::int64_t symbolCount) noexcept {
  const std::int64_t idx = static_cast<std::int64_t>(stored) + bias;
  return (idx < 0 || idx >= symbolCount) ? -1 : idx;
}

}  // namespace vyro
