/*
 * Draws the icon in the alpha channel alone: the pixels share one colour, and opacity is the share
 * of 16 sample points lying on a disc of radius 15, outside both a ring from 6 to 9 and a diagonal
 * tail at the lower right.
 */
#include "app/icona.h"

#include <algorithm>
#include <cmath>

namespace ql::app {

namespace {

// Coverage of the pixel at (x, y) by the shape, sampled 4x4 for soft edges.
double copertura(int x, int y) {
  constexpr double c = kLatoIcona / 2.0;
  int dentro = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      // The samples sit at 0.125, 0.375, 0.625 and 0.875 within the pixel.
      double dx = x + (sx + 0.5) / 4 - c;
      double dy = y + (sy + 0.5) / 4 - c;
      double r = std::sqrt(dx * dx + dy * dy);
      bool disco = r <= 15.0;
      bool anello = r >= 6.0 && r <= 9.0;
      bool coda = dx >= 3.0 && dx <= 12.0 && dy >= 3.0 && dy <= 12.0 && std::abs(dx - dy) <= 1.6;
      if (disco && !anello && !coda) ++dentro;
    }
  }
  return dentro / 16.0;
}

}  // namespace

std::vector<std::uint8_t> icona_finestra() {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kLatoIcona * kLatoIcona * 4));
  for (int y = 0; y < kLatoIcona; ++y) {
    for (int x = 0; x < kLatoIcona; ++x) {
      auto* p = &rgba[static_cast<std::size_t>((y * kLatoIcona + x) * 4)];
      p[0] = static_cast<std::uint8_t>((kColoreAccento >> 16) & 0xFF);
      p[1] = static_cast<std::uint8_t>((kColoreAccento >> 8) & 0xFF);
      p[2] = static_cast<std::uint8_t>(kColoreAccento & 0xFF);
      // With 8 of 16 samples inside, 127.5 rounds to 128.
      p[3] = static_cast<std::uint8_t>(std::lround(255.0 * copertura(x, y)));
    }
  }
  return rgba;
}

}  // namespace ql::app
