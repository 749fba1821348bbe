/*
 * Checks the translation between a 64-bit tag field and the ids in kTags, and the changing of
 * single bits. Reading skips bits that have no table entry, while writing accepts any position
 * inside the field.
 */
#include "core/tags.h"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ql::core {
namespace {

using Ids = std::vector<std::string_view>;

TEST(TagIds, ListsSetBitsInTableOrder) {
  struct Case {
    std::uint64_t field;
    Ids ids;
  };
  // Bits 30, 40 and 63 have no tag and are left out silently. Bit 29 is the last one known, so the
  // fourth case yields a single id out of three set bits.
  const std::vector<Case> cases = {
      {0, {}},
      {(1ull << 0) | (1ull << 12) | (1ull << 25), {"type.pad", "type.bass", "attr.dark"}},
      {1ull << 40, {}},
      {(1ull << 29) | (1ull << 30) | (1ull << 63), {"type.modular"}},
      {1ull << 28, {"type.sequence"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tag_ids(c.field), c.ids) << c.field;
}

TEST(TagIds, EveryBitGivesTheWholeTableInOrder) {
  const Ids all = tag_ids(~0ull);
  // Must hold before the loop, which indexes both lists with the same counter.
  ASSERT_EQ(all.size(), kTags.size());
  for (std::size_t i = 0; i < kTags.size(); ++i) {
    EXPECT_EQ(all[i], kTags[i].id);
    EXPECT_EQ(kTags[i].bit, i);  // table order is ascending bit order
  }
  EXPECT_EQ(all.front(), "type.pad");
  EXPECT_EQ(all[15], "type.accordion");
  EXPECT_EQ(all[16], "attr.arp");
  EXPECT_EQ(all.back(), "type.modular");
}

TEST(SetTagBit, SetsAndClearsOnlyTheGivenBit) {
  struct Case {
    std::uint64_t before;
    std::uint32_t bit;
    bool on;
    std::uint64_t after;
  };
  // Repeating a state changes nothing. Clearing bit 3 takes 8 from 0xFF and leaves 0xF7, and bit
  // 40 can be set although it has no tag.
  const std::vector<Case> cases = {
      {0, 0, true, 1},
      {1, 0, true, 1},   // already set
      {0, 5, false, 0},  // already clear
      {0xFF, 3, false, 0xF7},
      {0, 40, true, 1ull << 40},
      {1ull << 40, 40, false, 0},
      {0, 63, true, 1ull << 63},
      {~0ull, 63, false, ~0ull >> 1},
  };
  for (const Case& c : cases) {
    std::uint64_t field = c.before;
    ASSERT_TRUE(set_tag_bit(field, c.bit, c.on).ok());
    EXPECT_EQ(field, c.after) << c.bit;
  }
}

TEST(SetTagBit, BitOutsideTheFieldIsReportedNotFatal) {
  // 64 is the first position outside. Shifting a 64-bit value that far is undefined in C++, so the
  // range has to be checked before the shift, and the field must stay as it was.
  for (std::uint32_t bit : {64u, 65u, 255u, 4000000000u}) {
    std::uint64_t field = 0x1234;
    auto r = set_tag_bit(field, bit, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "bit " + std::to_string(bit) + " fuori dal bitfield");
    EXPECT_EQ(field, 0x1234u);
  }
}

}  // namespace
}  // namespace ql::core
