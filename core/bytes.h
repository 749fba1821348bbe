// Byte strings as the Program model and the wire protocol pass them around,
// and the little-endian numbers inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ql::core {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The little-endian number at `at`; the bytes must be there.
inline std::uint16_t read_u16_le(ByteView b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::uint32_t read_u32_le(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Appends the number, least significant byte first.
inline void append_u32_le(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace ql::core
