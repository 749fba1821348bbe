/*
 * Checks how two banks are compared slot by slot into a list of entries, and how that list becomes
 * a write time. The helper builds programs that differ only in name, one sound byte, save counter
 * or tags, so an expected flag traces back to a known change. The bank tests pin the kinds, the
 * slot order and the refusal of slots above 499, where an error takes the place of the whole list.
 */
#include "core/bank_diff.h"

#include <vector>

#include <gtest/gtest.h>

namespace ql::core {
namespace {

// Zeros plus the four values in bytes 4 to 7 are enough for from_bytes to accept the record. Byte
// 100 counts as sound: slot 1 below differs only there and reports just the sound flag.
Program program(std::string_view name, std::uint8_t sound = 0, std::uint32_t counter = 0) {
  Bytes b(kProgramSize, 0);
  b[4] = 0x55;
  b[5] = 0xCA;
  b[6] = 0x7E;
  b[7] = 0xE7;
  b[100] = sound;
  auto p = from_bytes(b);
  EXPECT_TRUE(p.ok());
  EXPECT_TRUE(set_name(*p, name).ok());
  set_save_counter(*p, counter);
  return *p;
}

TEST(DiffBanks, EmptyBanksGiveNothing) {
  auto d = diff_banks({}, {});
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->empty());
  EXPECT_EQ(estimated_write_seconds(*d), 0.0);
}

TEST(DiffBanks, ClassifiesEverySlot) {
  Banco before, after;
  before.emplace(0, program("Init"));
  after.emplace(0, program("Init", 0, 41));  // only the save counter moved
  before.emplace(1, program("Pad", 1));
  after.emplace(1, program("Pad", 2));  // another sound under a name
  before.emplace(2, program("", 1));
  after.emplace(2, program("New", 2));  // an empty instrument name
  before.emplace(3, program("Gone"));   // nothing planned here
  after.emplace(4, program("Fresh"));   // only in the working bank
  Program tagged = program("Bass");
  set_tags(tagged, 8);
  before.emplace(5, program("Bass"));
  after.emplace(5, tagged);

  auto r = diff_banks(before, after);
  ASSERT_TRUE(r.ok());
  const std::vector<SlotDiff>& d = *r;
  ASSERT_EQ(d.size(), 6u);

  // A save counter going from 0 to 41 is no difference, so this slot costs no write.
  EXPECT_EQ(d[0].kind, DiffKind::Identical);
  EXPECT_EQ(d[0].after_name, "Init");
  EXPECT_FALSE(d[0].replaces_named);

  EXPECT_EQ(d[1].kind, DiffKind::Changed);
  // The flags stand in the order name, tags, sound: slot 2 changes the first and last, slot 5 the
  // middle one.
  EXPECT_EQ(d[1].changes, (Difference{false, false, true}));
  EXPECT_TRUE(d[1].replaces_named);

  EXPECT_EQ(d[2].kind, DiffKind::Changed);
  EXPECT_EQ(d[2].changes, (Difference{true, false, true}));
  EXPECT_FALSE(d[2].replaces_named);
  EXPECT_EQ(d[2].before_name, "");
  EXPECT_EQ(d[2].after_name, "New");

  EXPECT_EQ(d[3].kind, DiffKind::OnlyBefore);
  EXPECT_EQ(d[3].before_name, "Gone");
  // Nothing is written here, so the old program stays and its name appears on both sides.
  EXPECT_EQ(d[3].after_name, "Gone");
  EXPECT_FALSE(d[3].replaces_named);

  EXPECT_EQ(d[4].kind, DiffKind::Changed);
  // With no program in `before` to compare against, all three flags are set.
  EXPECT_EQ(d[4].changes, (Difference{true, true, true}));
  EXPECT_EQ(d[4].before_name, "");
  EXPECT_EQ(d[4].after_name, "Fresh");
  EXPECT_FALSE(d[4].replaces_named);

  EXPECT_EQ(d[5].kind, DiffKind::Changed);
  EXPECT_EQ(d[5].changes, (Difference{false, true, false}));
  EXPECT_TRUE(d[5].replaces_named);

  for (std::size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(d[i].slot, std::vector<Slot>({0, 1, 2, 3, 4, 5})[i]);
  }
  // Slots 1, 2, 4 and 5 are Changed, which gives 4 x 0.155 = 0.62 s.
  EXPECT_DOUBLE_EQ(estimated_write_seconds(d), 4 * 0.155);
}

TEST(DiffBanks, InterleavesSlotsOfBothBanksInOrder) {
  Banco before, after;
  // Slot 3 goes in ahead of 1, and 2 sits in the other bank, so neither insertion order nor bank
  // order may show in the result.
  before.emplace(3, program("C"));
  before.emplace(1, program("A"));
  after.emplace(2, program("B"));
  auto r = diff_banks(before, after);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].slot, 1);
  EXPECT_EQ((*r)[1].slot, 2);
  EXPECT_EQ((*r)[2].slot, 3);
}

TEST(DiffBanks, SlotBeyondMemoryFailsTheWholeCall) {
  struct Case {
    std::vector<Slot> before, after;
    std::uint32_t reported;
  };
  const std::vector<Case> cases = {
      {{0, 1, 500}, {0, 1}, 500}, {{0}, {0, 777}, 777},
      {{600}, {500}, 600},                                 // `before` is looked at first
      {{500, 501}, {}, 500},      {{1}, {502, 501}, 501},  // lowest slot only `after` holds
      {{501}, {501}, 501},
  };
  for (const Case& c : cases) {
    Banco before, after;
    for (Slot s : c.before) before.emplace(s, program("x"));
    for (Slot s : c.after) after.emplace(s, program("y"));
    auto r = diff_banks(before, after);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().slot, c.reported);
    EXPECT_EQ(r.error().text(), "slot " + std::to_string(c.reported) +
                                    " oltre la memoria fisica dello strumento (massimo 499)");
  }
}

TEST(EstimatedWriteSeconds, CountsOnlyChangedEntries) {
  std::vector<SlotDiff> diffs;
  for (int i = 0; i < 10; ++i) diffs.push_back(SlotDiff{"", "", 0, false, DiffKind::Changed, {}});
  for (int i = 0; i < 7; ++i) diffs.push_back(SlotDiff{"", "", 0, false, DiffKind::Identical, {}});
  diffs.push_back(SlotDiff{"", "", 0, false, DiffKind::OnlyBefore, {}});
  // This comparison is exact: 0.155 added up ten times could round differently from 10 * 0.155.
  EXPECT_EQ(estimated_write_seconds(diffs), 10 * 0.155);
}

}  // namespace
}  // namespace ql::core
