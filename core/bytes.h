// Byte strings as the Program model and the wire protocol pass them around.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ql::core {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

}  // namespace ql::core
