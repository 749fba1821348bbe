#include "app/icona.h"

#include <gtest/gtest.h>

namespace ql::app {
namespace {

TEST(Icona, ThirtyTwoSquareRgbaWithTransparentCorners) {
  auto i = icona_finestra();
  ASSERT_EQ(i.size(), 4096u);
  auto alfa = [&](int x, int y) { return i[static_cast<size_t>((y * 32 + x) * 4 + 3)]; };
  EXPECT_EQ(alfa(0, 0), 0);
  EXPECT_EQ(alfa(31, 31), 0);
  EXPECT_EQ(alfa(16, 16), 255);    // the centre of the disc
  EXPECT_EQ(alfa(16 + 7, 16), 0);  // inside the cut-out ring
  EXPECT_EQ(alfa(3, 16), 255);     // the disc outside the ring
  EXPECT_EQ(i[0], 0xFF);
  EXPECT_EQ(i[1], 0x85);
  EXPECT_EQ(i[2], 0x00);
}

}  // namespace
}  // namespace ql::app
