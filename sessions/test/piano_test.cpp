/*
 * Checks the pure functions behind a write plan, on banks, sets and slot differences built by
 * hand, with no instrument or library. They count what a plan would write and cover, balance a
 * write that was cut short, spot slots saved by someone else, and build the fingerprint and the
 * refusal texts. The same slot list runs through them: slot_del_piano draws it from the
 * differences, and the fingerprint and the texts take such a list.
 */
#include "sessions/piano.h"

#include <gtest/gtest.h>

#include "testing/supporto/programmi.h"

namespace ql::sessions {
namespace {

// named is passed apart from before, since replaces_named is a field of its own and is not worked
// out from the name here.
core::SlotDiff changed(Slot s, std::string before, bool named, core::Difference d) {
  core::SlotDiff x;
  x.slot = s;
  x.before_name = std::move(before);
  x.replaces_named = named;
  x.kind = core::DiffKind::Changed;
  x.changes = d;
  return x;
}

// Leaves the names and changes at their defaults, which is enough for the kinds that are never
// written.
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
  // The four Changed slots are 3, 4, 9 and 600; slot 5, found only before, is not written. Slots 3
  // and 9 replace a named Program, and slot 3 alone changes nothing but its name.
  EXPECT_EQ(c.da_scrivere, 4u);
  EXPECT_EQ(c.sostituzioni, 2u);
  EXPECT_EQ(c.solo_metadati, 1u);
  EXPECT_EQ(c.identici, 1u);
  EXPECT_EQ(slot_del_piano(diffs), (std::vector<Slot>{3, 4, 9, 600}));
  EXPECT_EQ(elenco_coperti(diffs), (std::vector<std::string>{"003 Old Pad", "009 Bass"}));
}

// A write cut short is counted within what its journal planned, never over
// the whole memory, in three numbers that add up to it: read back, sent and
// never read back (a failed slot too: it may have landed), never sent.
TEST(Piano, InterruptedSummaryCountsThePlannedSlots) {
  // Both ends are included: da(100, 114) holds 15 slots.
  const auto da = [](Slot primo, Slot ultimo) {
    std::set<Slot> out;
    for (Slot s = primo; s <= ultimo; ++s) out.insert(s);
    return out;
  };
  const auto come_vettore = [](const std::set<Slot>& s) {
    return std::vector<Slot>(s.begin(), s.end());
  };
  // ok, skip and mandati are what the journal tells of each slot, and the fields after them are
  // the expected balance. An empty piano is a journal that does not say which slots were planned,
  // only how many.
  struct Case {
    const char* what;
    std::optional<std::set<Slot>> piano;
    std::uint64_t pianificati;
    std::set<Slot> ok, skip, mandati;
    std::uint64_t pianificate, raggiunte;
    std::vector<Slot> in_dubbio;
    std::uint64_t non_mandate;
    std::vector<Slot> resto;
  };
  // In the first case 15 slots are read back and 115 is sent without being read back, which leaves
  // 200 - 15 - 1 = 184 never sent. resto holds what is still to do, the doubtful slot included:
  // 115 to 299, 185 slots. Without a slot list the same counts come out, but resto stays empty. In
  // the last case 5 are done out of a stated 2, and non_mandate stops at 0 instead of wrapping
  // below it.
  const Case cases[] = {
      {"200 planned, 15 read back, the 16th in doubt",
       da(100, 299),
       200,
       da(100, 114),
       {},
       da(100, 115),
       200,
       15,
       {115},
       184,
       come_vettore(da(115, 299))},
      {"skipped slots are reached", std::set<Slot>{3, 4, 5}, 3, {3}, {4}, {3, 4}, 3, 2, {}, 1, {5}},
      {"a slot whose sent line did not read was not sent",
       std::set<Slot>{7, 8},
       2,
       {7},
       {},
       {7},
       2,
       1,
       {},
       1,
       {8}},
      {"all done", std::set<Slot>{7}, 1, {7}, {}, {7}, 1, 1, {}, 0, {}},
      {"a journal without its slots: the count alone",
       std::nullopt,
       200,
       da(0, 14),
       {},
       da(0, 15),
       200,
       15,
       {15},
       184,
       {}},
      {"a count below what was done", std::nullopt, 2, da(0, 4), {}, da(0, 4), 2, 5, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BilancioInterrotta r = conta_interrotta(c.piano, c.pianificati, c.ok, c.skip, c.mandati);
    EXPECT_EQ(r.pianificate, c.pianificate);
    EXPECT_EQ(r.raggiunte, c.raggiunte);
    EXPECT_EQ(r.in_dubbio, c.in_dubbio);
    EXPECT_EQ(r.non_mandate, c.non_mandate);
    EXPECT_EQ(r.resto, c.resto);
    // The sum is certain only when the slots are known: in the last case 5 + 0 + 0 does not match
    // a count of 2.
    if (c.piano) {
      EXPECT_EQ(r.raggiunte + r.in_dubbio.size() + r.non_mandate, r.pianificate);
    }
  }
}

TEST(Piano, ChangedByOthers) {
  struct Case {
    const char* what;
    Contatori copia, ultima;
    std::set<Slot> nostri;
    std::vector<Slot> expected;
  };
  // A slot is listed when its counter differs between copia and ultima and it is not in nostri.
  // Slot 2 went from 6 to 7 and is listed; slot 1 went from 5 to 6 by our own write and is not. A
  // slot missing from ultima has nothing to be compared with.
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
  // Slots 10 to 24 make 15, the number the text gives, while the list ends at the twelfth, 021.
  for (Slot s = 10; s < 25; ++s) many.push_back(s);
  EXPECT_EQ(testo_scostamento(many),
            "SCOSTAMENTO|15|010, 011, 012, 013, 014, 015, 016, 017, 018, 019, 020, 021");
}

// Any part of what a write rests on or would send gives another fingerprint;
// the same banks give the same one.
TEST(Piano, FingerprintFollowsEverythingTheWriteRestsOn) {
  core::Banco strumento;
  for (Slot s = 0; s < 4; ++s) {
    strumento.emplace(
        s, ql::prova::programma(static_cast<std::uint8_t>(s + 1), "P" + std::to_string(s)));
  }
  // The wanted bank differs from the instrument's in slot 2 alone, the one slot planned.
  core::Banco voluto = strumento;
  ASSERT_TRUE(core::set_name(voluto.at(2), "Renamed").ok());
  const std::vector<Slot> piano = {2};
  const std::string base = impronta_del_piano("BOARD01", 100, strumento, voluto, piano);
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(impronta_del_piano("BOARD01", 100, strumento, voluto, piano), base);

  // Slot 0 is not in the plan, yet its save counter on the instrument's side must still change the
  // fingerprint.
  core::Banco contatore = strumento;
  core::set_save_counter(contatore.at(0), core::save_counter_of(contatore.at(0)) + 1);
  core::Banco altro_nome = voluto;
  ASSERT_TRUE(core::set_name(altro_nome.at(2), "Renamed too").ok());
  core::Banco fuori_piano = voluto;
  ASSERT_TRUE(core::set_name(fuori_piano.at(3), "Not planned").ok());
  const std::vector<Slot> piu_lungo = {2, 3};
  struct Caso {
    const char* cosa;
    std::string impronta;
  };
  // The second case guards the border between two fields: "BOARD0" with 1100 and "BOARD01" with
  // 100 would both read BOARD01100 if simply run together.
  const Caso casi[] = {
      {"another board", impronta_del_piano("BOARD02", 100, strumento, voluto, piano)},
      {"a board name that runs into the reading",
       impronta_del_piano("BOARD0", 1100, strumento, voluto, piano)},
      {"another reading", impronta_del_piano("BOARD01", 101, strumento, voluto, piano)},
      {"a save counter the rows show",
       impronta_del_piano("BOARD01", 100, contatore, voluto, piano)},
      {"other bytes to send", impronta_del_piano("BOARD01", 100, strumento, altro_nome, piano)},
      {"another slot planned",
       impronta_del_piano("BOARD01", 100, strumento, fuori_piano, piu_lungo)},
      {"nothing planned", impronta_del_piano("BOARD01", 100, strumento, voluto, {})},
  };
  for (const Caso& c : casi) EXPECT_NE(c.impronta, base) << c.cosa;
  // What is not planned is not sent, and leaves the plan as it was.
  EXPECT_EQ(impronta_del_piano("BOARD01", 100, strumento, fuori_piano, piano), base);
}

TEST(Piano, ChangedPlanTextNamesThePlanAsItIsNow) {
  // 100 to 112 are thirteen slots: twelve are listed and an ellipsis stands for the last. An empty
  // plan has no list in brackets at all, and a single slot takes the singular.
  std::vector<Slot> tredici;
  for (Slot s = 100; s < 113; ++s) tredici.push_back(s);
  const std::pair<std::vector<Slot>, std::string> casi[] = {
      {{}, "now no Program would be written"},
      {{5}, "now 1 Program would be written (005)"},
      {{5, 300}, "now 2 Programs would be written (005, 300)"},
      {tredici,
       "now 13 Programs would be written (100, 101, 102, 103, 104, 105, 106, 107, 108, 109, "
       "110, 111, \u2026)"},
  };
  for (const auto& [piano, ora] : casi) {
    EXPECT_EQ(testo_piano_cambiato(piano),
              "The changes to write changed since this sheet was drawn up: " + ora +
                  ". Nothing was written. Look at it again.");
  }
}

}  // namespace
}  // namespace ql::sessions
