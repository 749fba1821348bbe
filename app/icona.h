// The window icon: 32 by 32 pixels, 8-bit RGBA, drawn at start-up rather
// than stored: an orange disc in the page's accent colour with a
// transparent ring cut out of it. Pure; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace ql::app {

inline constexpr int kLatoIcona = 32;
inline constexpr std::uint32_t kColoreAccento = 0xFF8500;  // the page's --accent

// kLatoIcona * kLatoIcona * 4 bytes, rows top to bottom.
std::vector<std::uint8_t> icona_finestra();

}  // namespace ql::app
