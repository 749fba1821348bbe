#include "sessions/piano.h"

#include <gtest/gtest.h>

namespace ql::sessions {
namespace {

core::SlotDiff changed(Slot s, std::string before, bool named, core::Difference d) {
  core::SlotDiff x;
  x.slot = s;
  x.before_name = std::move(before);
  x.replaces_named = named;
  x.kind = core::DiffKind::Changed;
  x.changes = d;
  return x;
}

core::SlotDiff of_kind(Slot s, core::DiffKind k) {
  core::SlotDiff x;
  x.slot = s;
  x.kind = k;
  return x;
}

TEST(Piano, CountsAndCoveredNames) {
  std::vector<core::SlotDiff> diffs = {
      of_kind(0, core::DiffKind::Identical),
      changed(3, "Old Pad", true, {true, false, false}),  // name only, named
      changed(4, "", false, {true, true, true}),          // empty before
      of_kind(5, core::DiffKind::OnlyBefore),
      changed(9, "Bass", true, {false, false, true}),
      changed(600, "", false, {true, true, true}),  // only in after
  };
  ConteggiPiano c = conta_piano(diffs);
  EXPECT_EQ(c.da_scrivere, 4u);
  EXPECT_EQ(c.sostituzioni, 2u);
  EXPECT_EQ(c.solo_metadati, 1u);
  EXPECT_EQ(c.identici, 1u);
  EXPECT_EQ(slot_del_piano(diffs), (std::vector<Slot>{3, 4, 9, 600}));
  EXPECT_EQ(elenco_coperti(diffs), (std::vector<std::string>{"003 Old Pad", "009 Bass"}));
}

TEST(Piano, InterruptedSummaryCountsOverTheWholeMemory) {
  std::set<Slot> ok = {1, 2, 3, 4, 5};
  auto rest = riassunto_interrotta(ok, {}, {6});
  EXPECT_EQ(rest.size(), 495u);
  EXPECT_TRUE(std::find(rest.begin(), rest.end(), 6) != rest.end());
  EXPECT_TRUE(std::find(rest.begin(), rest.end(), 3) == rest.end());
  // A slot in doubt counts even when an earlier line settled it.
  auto doubt = riassunto_interrotta({7}, {8}, {7});
  EXPECT_EQ(doubt.size(), 499u);
}

TEST(Piano, ChangedByOthers) {
  struct Case {
    const char* what;
    Contatori copia, ultima;
    std::set<Slot> nostri;
    std::vector<Slot> expected;
  };
  const Case cases[] = {
      {"counter moved", {{1, 5}, {2, 7}}, {{1, 5}, {2, 6}}, {}, {2}},
      {"our own write", {{1, 6}}, {{1, 5}}, {1}, {}},
      {"slot unknown to the newest snapshot", {{1, 6}}, {}, {}, {}},
      {"unchanged", {{1, 5}}, {{1, 5}}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slot_cambiati_da_altri(c.copia, c.ultima, c.nostri), c.expected) << c.what;
  }
}

TEST(Piano, RefusalTextCountsAllAndListsTwelve) {
  std::vector<Slot> one = {7};
  EXPECT_EQ(testo_scostamento(one), "SCOSTAMENTO|1|007");
  std::vector<Slot> many;
  for (Slot s = 10; s < 25; ++s) many.push_back(s);
  EXPECT_EQ(testo_scostamento(many),
            "SCOSTAMENTO|15|010, 011, 012, 013, 014, 015, 016, 017, 018, 019, 020, 021");
}

}  // namespace
}  // namespace ql::sessions
