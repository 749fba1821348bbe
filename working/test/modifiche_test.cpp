/*
 * Runs the editing functions directly on plain banks, without the command layer. An edit works on
 * the working bank and the history: when it changes something it records one step holding the
 * previous content of the slots it touched, and `annulla_passo` and `rifai_passo` move that step
 * back and forth. A refused edit returns its text and must leave bank and history alone. Some
 * functions also take the instrument's bank, to describe or restore what was there, or the open
 * folder as the source of Programs. Tests mostly check the resulting arrangement, the step's
 * description and the bank after undo.
 */
#include "working/modifiche.h"

#include <random>

#include <gtest/gtest.h>

#include "testing/supporto/programmi.h"
#include "working/storia.h"

namespace ql::working {
namespace {

using ql::prova::programma;

// The name at each slot ("-" for no entry), to read arrangements at a glance.
std::string nomi(const app::Banco& b, uint16_t da, uint16_t a) {
  // Both ends are included. A Program with an empty name adds an empty word, so it looks different
  // from a missing entry, which gives "-".
  std::string s;
  // The counter is wider than a slot number: a 16-bit one could never pass an upper end of 65535
  // and the loop would not finish.
  for (uint32_t i = da; i <= a; ++i) {
    auto it = b.find(static_cast<uint16_t>(i));
    s += (s.empty() ? "" : " ") + (it == b.end() ? std::string("-") : core::name_of(it->second));
  }
  return s;
}

// Lists the slots whose previous content a step saved, in the order the step stores them; the
// tests expect that order to be ascending.
std::vector<uint16_t> slot_del_passo(const app::Passo& p) {
  std::vector<uint16_t> s;
  for (const auto& [k, v] : p.prima) s.push_back(k);
  return s;
}

// Starts from an instrument bank of 500 named Programs and an equal working bank, so comparing the
// two tells whether an edit left a trace or was fully reversed.
class Modifiche : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint16_t s = 0; s < 500; ++s)
      strumento.insert_or_assign(s, programma("N" + std::to_string(s), static_cast<uint8_t>(s)));
    lavoro = strumento;
  }
  // Empties a slot by giving it a nameless Program. That differs from erasing the entry, which
  // stands for a slot never read, and the tests use both.
  void svuota(uint16_t s) { lavoro.insert_or_assign(s, programma("", static_cast<uint8_t>(s))); }

  app::Banco strumento;
  app::Banco lavoro;
  app::Storia storia;
};

TEST_F(Modifiche, MoveRefusalsComeFirstAndChangeNothing) {
  struct Caso {
    uint16_t da, a;
    const char* testo;
  };
  // The order of the checks is fixed by these cases: {600, 0} reports slot 000 before the range,
  // and {600, 700} reports the source before the destination.
  const Caso casi[] = {
      {0, 7, "slot 000 is the Default State and does not move"},
      {7, 0, "slot 000 is the Default State and does not move"},
      {600, 0, "slot 000 is the Default State and does not move"},
      {600, 700, "slot 600 oltre la memoria fisica dello strumento (massimo 499)"},
      {7, 700, "slot 700 oltre la memoria fisica dello strumento (massimo 499)"},
  };
  for (const Caso& c : casi) {
    for (bool ins : {false, true}) {
      auto r = sposta(lavoro, storia, c.da, c.a, ins);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.testo);
    }
  }
  // A slot inside the memory but without an entry gets its own text, not the range error.
  lavoro.erase(9);
  auto r = sposta(lavoro, storia, 9, 10, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "that slot has not been read yet");
  EXPECT_TRUE(storia.undo.empty());
  // Moving a slot onto itself succeeds but records nothing, so undo never has an empty step to go
  // through.
  ASSERT_TRUE(sposta(lavoro, storia, 5, 5, true).ok());
  EXPECT_TRUE(storia.undo.empty());
}

TEST_F(Modifiche, MoveWithInsertShiftsTheProgramsBetween) {
  ASSERT_TRUE(sposta(lavoro, storia, 10, 20, true).ok());
  // N10 lands on 20 and N11 to N20 each go down by one slot number; 9 and 21 are printed to show
  // that the shift stops there.
  EXPECT_EQ(nomi(lavoro, 9, 21), "N9 N11 N12 N13 N14 N15 N16 N17 N18 N19 N20 N10 N21");
  EXPECT_EQ(storia.undo.back().descrizione, "insert N10 at 020");
  // The step saves slots 10 to 20, both ends included, which makes 11.
  EXPECT_EQ(storia.undo.back().prima.size(), 11u);
  // The opposite move shifts the same range the other way and must restore the starting bank
  // exactly.
  ASSERT_TRUE(sposta(lavoro, storia, 20, 10, true).ok());
  EXPECT_EQ(lavoro, strumento);
}

TEST_F(Modifiche, SwapWithASlotTheWorkingBankLacks) {
  lavoro.erase(30);
  ASSERT_TRUE(sposta(lavoro, storia, 10, 30, false).ok());
  // The gap travels too: slot 10 ends up without an entry instead of with an empty Program.
  EXPECT_EQ(lavoro.count(10), 0u);
  EXPECT_EQ(core::name_of(lavoro.at(30)), "N10");
  EXPECT_EQ(storia.undo.back().descrizione, "move N10 to 030");
  ASSERT_TRUE(annulla_passo(storia, lavoro).ok());
  EXPECT_EQ(core::name_of(lavoro.at(10)), "N10");
  // Undo has to remove the entry at 30, so the step must remember that a slot was absent, not just
  // what the others contained.
  EXPECT_EQ(lavoro.count(30), 0u);
}

TEST_F(Modifiche, MoveManyExchangesPairsAndDropsRepeats) {
  // The repeated 7 is dropped and the rest sorted, so 3 goes to 10 and 7 to 11, while N10 and N11
  // go back to 3 and 7 in that order.
  ASSERT_TRUE(sposta_molti(lavoro, storia, {7, 3, 7}, 10).ok());
  EXPECT_EQ(nomi(lavoro, 3, 3) + "|" + nomi(lavoro, 7, 7) + "|" + nomi(lavoro, 10, 11),
            "N10|N11|N3 N7");
  EXPECT_EQ(slot_del_passo(storia.undo.back()), (std::vector<uint16_t>{3, 7, 10, 11}));
  EXPECT_EQ(storia.undo.back().descrizione, "move 2 Programs to 010");

  ASSERT_TRUE(sposta_molti(lavoro, storia, {25}, 40).ok());
  // A group of one is described by its name instead of by a count.
  EXPECT_EQ(storia.undo.back().descrizione, "move N25 to 040");
}

TEST_F(Modifiche, MovedGroupLandsInOrder) {
  struct Caso {
    std::vector<uint16_t> da;
    uint16_t a;
    std::vector<std::pair<uint16_t, const char*>> atteso;  // slot -> name after the move
  };
  // In these cases the group overlaps its own destination, where exchanging pairs one after
  // another would scramble it. For {5, 10, 13, 20} to 10, the targets are 10 to 13; N11 and N12
  // are pushed out and fill 5 and 20, the slots the group left outside its targets, in ascending
  // order.
  const Caso casi[] = {
      {{5, 6}, 4, {{4, "N5"}, {5, "N6"}, {6, "N4"}}},
      {{10, 11}, 11, {{10, "N12"}, {11, "N10"}, {12, "N11"}}},
      {{10, 11, 12}, 11, {{10, "N13"}, {11, "N10"}, {12, "N11"}, {13, "N12"}}},
      {{5, 10, 11}, 10, {{5, "N12"}, {10, "N5"}, {11, "N10"}, {12, "N11"}}},
      {{5, 10, 13, 20},
       10,
       {{5, "N11"}, {10, "N5"}, {11, "N10"}, {12, "N13"}, {13, "N20"}, {20, "N12"}}},
  };
  for (const Caso& c : casi) {
    // Each case works on its own copy of bank and history, so an earlier move cannot shift the
    // names a later one expects.
    app::Banco b = strumento;
    app::Storia s;
    ASSERT_TRUE(sposta_molti(b, s, c.da, c.a).ok());
    for (const auto& [slot, nome] : c.atteso)
      EXPECT_EQ(nomi(b, slot, slot), nome) << c.a << " " << slot;
    ASSERT_TRUE(annulla_passo(s, b).ok());
    EXPECT_EQ(b, strumento);
  }
}

TEST_F(Modifiche, MovedGroupLandsInOrderForAnySources) {
  // The fixed seed gives the same sequence in every run, so a failing round can be repeated.
  std::mt19937 caso(7);
  for (int giro = 0; giro < 300; ++giro) {
    std::vector<uint16_t> da;
    const int n = 1 + static_cast<int>(caso() % 6);
    // Sources and destination stay within 1 to 30, which avoids slot 000 and makes repeats and
    // overlaps frequent. With at most six sources the last target is 35, far from the end of the
    // memory.
    for (int i = 0; i < n; ++i) da.push_back(static_cast<uint16_t>(1 + caso() % 30));
    const uint16_t a = static_cast<uint16_t>(1 + caso() % 30);
    app::Banco b = strumento;
    // One missing slot per round checks that gaps are carried along like Programs.
    b.erase(static_cast<uint16_t>(1 + caso() % 30));
    const app::Banco prima = b;
    app::Storia s;
    ASSERT_TRUE(sposta_molti(b, s, da, a).ok());
    // Rebuilds the expected order independently: sorted, without repeats, the i-th source must be
    // found at `a + i`.
    std::vector<uint16_t> ordinati = da;
    std::sort(ordinati.begin(), ordinati.end());
    ordinati.erase(std::unique(ordinati.begin(), ordinati.end()), ordinati.end());
    for (size_t i = 0; i < ordinati.size(); ++i) {
      auto sorgente = prima.find(ordinati[i]);
      auto bersaglio = b.find(static_cast<uint16_t>(a + i));
      // A missing source must leave a missing target, so presence is compared before the content
      // is read.
      ASSERT_EQ(sorgente == prima.end(), bersaglio == b.end());
      if (sorgente != prima.end()) {
        ASSERT_EQ(sorgente->second, bersaglio->second);
      }
    }
    // Nothing lost or duplicated: the same Programs, only rearranged.
    std::multiset<std::string> nomi_prima, nomi_dopo;
    // A multiset keeps repeated names, so a Program copied twice would show, which a plain set
    // would hide.
    for (const auto& [k, p] : prima) nomi_prima.insert(core::name_of(p));
    for (const auto& [k, p] : b) nomi_dopo.insert(core::name_of(p));
    ASSERT_EQ(nomi_prima, nomi_dopo);
    ASSERT_TRUE(annulla_passo(s, b).ok());
    ASSERT_EQ(b, prima);
  }
}

TEST_F(Modifiche, MoveManyRefusals) {
  struct Caso {
    std::vector<uint16_t> da;
    uint16_t a;
    const char* testo;
  };
  // With {4, 600, 550} the text names 550, the lowest slot out of range and not the first one
  // given. Three Programs from 498 would need 498, 499 and 500, one too many.
  const Caso casi[] = {
      {{}, 10, "nothing to move"},
      {{0, 4}, 10, "slot 000 is the Default State and does not move"},
      {{4}, 0, "slot 000 is the Default State and does not move"},
      {{4, 600, 550}, 10, "slot 550 oltre la memoria fisica dello strumento (massimo 499)"},
      {{1, 2, 3}, 498, "3 Programs starting at 498 would run past the end of the memory (499)."},
  };
  for (const Caso& c : casi) {
    auto r = sposta_molti(lavoro, storia, c.da, c.a);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.testo);
  }
  EXPECT_EQ(lavoro, strumento);
  EXPECT_TRUE(storia.undo.empty());
}

TEST_F(Modifiche, PlaceDescribesWhatItReplaces) {
  app::Banco cartella;
  cartella.insert_or_assign(1000, programma("Folder", 77));
  // Slot 40 is now absent from the working bank and nameless on the instrument, so there is
  // nothing to replace and the step reads "place".
  lavoro.erase(40);
  strumento.insert_or_assign(40, programma("", 40));
  ASSERT_TRUE(metti(strumento, lavoro, storia, cartella, 40, 1000).ok());
  EXPECT_EQ(storia.undo.back().descrizione, "place Folder in 040");
  // Slot 000 refuses to move but accepts being replaced.
  ASSERT_TRUE(metti(strumento, lavoro, storia, cartella, 0, 1000).ok());
  EXPECT_EQ(storia.undo.back().descrizione, "replace 000 N0");
  EXPECT_EQ(core::name_of(lavoro.at(0)), "Folder");

  auto r = metti(strumento, lavoro, storia, cartella, 500, 1000);
  EXPECT_EQ(r.error(), "slot 500 oltre la memoria fisica dello strumento (massimo 499)");
  // The destination is valid here and the folder has no key 1, so the folder lookup is what fails.
  r = metti(strumento, lavoro, storia, cartella, 5, 1);
  EXPECT_EQ(r.error(), "that Program is not in the open folder");
}

TEST_F(Modifiche, PlaceMany) {
  app::Banco cartella;
  cartella.insert_or_assign(1, programma("A", 71));
  cartella.insert_or_assign(2, programma("B", 72));
  // Two Programs from 499 would need slot 500. The text ends with a hint that the similar refusal
  // for moving does not have.
  auto r = metti_molti(lavoro, storia, cartella, 499, {1, 2});
  EXPECT_EQ(
      r.error(),
      "2 Programs starting at 499 would run past the end of the memory (499). Drop them further up.");
  EXPECT_EQ(metti_molti(lavoro, storia, cartella, 4, {}).error(), "nothing to place");
  // Key 1 exists and key 3 does not; one missing source refuses the whole group, with nothing
  // placed.
  EXPECT_EQ(metti_molti(lavoro, storia, cartella, 4, {1, 3}).error(),
            "that Program is not in the open folder");
  EXPECT_TRUE(storia.undo.empty());

  // Unlike moving, placing copies: the order given is kept and the repeated key 2 is placed twice.
  ASSERT_TRUE(metti_molti(lavoro, storia, cartella, 4, {2, 1, 2}).ok());
  EXPECT_EQ(nomi(lavoro, 3, 7), "N3 B A B N7");
  EXPECT_EQ(storia.undo.back().descrizione, "replace 3 Programs from 004");
  ASSERT_TRUE(metti_molti(lavoro, storia, cartella, 9, {1}).ok());
  EXPECT_EQ(storia.undo.back().descrizione, "replace 009 N9");
}

TEST_F(Modifiche, InsertPushesDownIntoTheFirstFreeSlot) {
  app::Banco cartella;
  cartella.insert_or_assign(3, programma("New", 90));
  svuota(25);
  ASSERT_TRUE(inserisci(lavoro, storia, cartella, 20, 3).ok());
  // N20 to N24 go down by one and the last of them takes the empty slot 25, so N26 and what
  // follows do not move.
  EXPECT_EQ(nomi(lavoro, 19, 26), "N19 New N20 N21 N22 N23 N24 N26");
  // The filled slot 25 belongs to the step as well, since undo must make it empty again.
  EXPECT_EQ(slot_del_passo(storia.undo.back()), (std::vector<uint16_t>{20, 21, 22, 23, 24, 25}));
  EXPECT_EQ(storia.undo.back().descrizione, "insert New at 020");

  EXPECT_EQ(inserisci(lavoro, storia, cartella, 0, 3).error(),
            "slot 000 is the Default State: nothing is inserted before it");
  EXPECT_EQ(inserisci(lavoro, storia, cartella, 500, 3).error(),
            "slot 500 oltre la memoria fisica dello strumento (massimo 499)");
  EXPECT_EQ(inserisci(lavoro, storia, cartella, 30, 4).error(),
            "that Program is not in the open folder");
  // The earlier insertion used up the one free slot, so this one is refused rather than losing the
  // Program at the end.
  EXPECT_EQ(
      inserisci(lavoro, storia, cartella, 30, 3).error(),
      "there is no free slot between 030 and the end of the memory. Inserting here would push "
      "the last Program out, so I will not do it: free a slot first, or replace instead of inserting.");
}

TEST_F(Modifiche, InsertManyAndHowManyShift) {
  app::Banco cartella;
  cartella.insert_or_assign(1000, programma("X", 91));
  cartella.insert_or_assign(1001, programma("Y", 92));
  svuota(11);
  // Slot 11 is empty and slot 13 has no entry; both count as free.
  lavoro.erase(13);
  // The two free places from 10 on are 11 and 13, so the Programs in 10 and 12 have to move: 2.
  EXPECT_EQ(*quanto_scorre(lavoro, 10, 2), 2);
  EXPECT_EQ(*quanto_scorre(lavoro, 11, 0), 0);
  // The destination itself is free, so one Program fits there without moving another.
  EXPECT_EQ(*quanto_scorre(lavoro, 11, 1), 0);
  ASSERT_TRUE(inserisci_molti(lavoro, storia, cartella, 10, {1000, 1001}).ok());
  // N10 and N12 close up after the new pair, filling 12 and 13, and N14 stays where it was.
  EXPECT_EQ(nomi(lavoro, 10, 14), "X Y N10 N12 N14");
  EXPECT_EQ(storia.undo.back().descrizione, "insert 2 Programs at 010");
  EXPECT_EQ(slot_del_passo(storia.undo.back()), (std::vector<uint16_t>{10, 11, 12, 13}));

  EXPECT_EQ(
      inserisci_molti(lavoro, storia, cartella, 10, {1000, 1001}).error(),
      "there are only 0 free slots between 010 and the end of the memory, and 2 Programs to "
      "insert. Inserting here would push Programs out, so I will not do it: free some slots, or "
      "replace instead of inserting.");
  // Past the end this function reports a lack of free slots, not the range error that the single
  // insertion gives. Comparing the first 31 characters is enough to tell.
  EXPECT_EQ(inserisci_molti(lavoro, storia, cartella, 500, {1000}).error().substr(0, 31),
            "there are only 0 free slots bet");
  EXPECT_EQ(quanto_scorre(lavoro, 500, 1).error(), "not enough free slots after here");
  EXPECT_EQ(inserisci_molti(lavoro, storia, cartella, 10, {}).error(), "nothing to insert");
  EXPECT_EQ(inserisci_molti(lavoro, storia, cartella, 0, {1000}).error(),
            "slot 000 is the Default State: nothing is inserted before it");
}

TEST_F(Modifiche, RenameAndTag) {
  // Spaces and tabs around the name are removed before it is stored, and the description carries
  // the old name.
  ASSERT_TRUE(rinomina(strumento, lavoro, storia, 12, "  Warm Pad \t").ok());
  EXPECT_EQ(core::name_of(lavoro.at(12)), "Warm Pad");
  EXPECT_EQ(storia.undo.back().descrizione, "rename 012 N12");
  EXPECT_EQ(rinomina(strumento, lavoro, storia, 12, "12345678901234567").error(),
            "invalid name: 17 caratteri, il massimo e' 16");
  EXPECT_EQ(rinomina(strumento, lavoro, storia, 500, "x").error(),
            "slot 500 oltre la memoria fisica dello strumento (massimo 499)");
  // Both banks must lack the slot to get this refusal; one that is missing from the working bank
  // alone can still be renamed from the instrument's copy.
  lavoro.erase(13);
  strumento.erase(13);
  EXPECT_EQ(rinomina(strumento, lavoro, storia, 13, "x").error(),
            "that slot has not been read yet");
  // A name of blanks is trimmed to nothing, which turns the slot into a free one instead of being
  // refused.
  ASSERT_TRUE(rinomina(strumento, lavoro, storia, 14, "   ").ok());
  EXPECT_TRUE(slot_libero(lavoro, 14));

  // Both arguments are out of range, and the bit is reported first.
  EXPECT_EQ(imposta_tag(strumento, lavoro, storia, 500, 64, true).error(),
            "bit 64 is outside the 64-bit field");
  EXPECT_EQ(imposta_tag(strumento, lavoro, storia, 500, 3, true).error(),
            "slot 500 oltre la memoria fisica dello strumento (massimo 499)");
  EXPECT_EQ(imposta_tag(strumento, lavoro, storia, 13, 3, true).error(),
            "that slot has not been read yet");
  ASSERT_TRUE(imposta_tag(strumento, lavoro, storia, 15, 40, true).ok());
  // The constant must be 64 bits wide, because shifting a 32-bit one by 40 is undefined.
  EXPECT_EQ(core::tags_of(lavoro.at(15)), 1ull << 40);
  EXPECT_EQ(storia.undo.back().descrizione, "tag 015 N15");
}

TEST_F(Modifiche, DiscardAllIsUndoneWholeEvenForSlotsTheWorkingBankLacked) {
  ASSERT_TRUE(sposta(lavoro, storia, 10, 30, false).ok());
  // These two direct edits bypass the history: slot 30 loses its entry and 600 gains one the
  // instrument lacks, so the discard meets both kinds of difference.
  lavoro.erase(30);
  lavoro.insert_or_assign(600, programma("Stray", 1));
  const app::Banco prima = lavoro;
  scarta(strumento, lavoro, storia, std::nullopt);
  EXPECT_EQ(lavoro, strumento);
  EXPECT_EQ(storia.undo.back().descrizione, "discard all my changes");
  ASSERT_TRUE(annulla_passo(storia, lavoro).ok());
  // Undo has to drop slot 30 again and bring back 600, not merely restore changed contents.
  EXPECT_EQ(lavoro, prima);
}

TEST_F(Modifiche, DiscardOneSlot) {
  ASSERT_TRUE(rinomina(strumento, lavoro, storia, 12, "Other").ok());
  scarta(strumento, lavoro, storia, uint16_t{12});
  EXPECT_EQ(lavoro.at(12), strumento.at(12));
  // The name shown is the instrument's N12, not the discarded "Other".
  EXPECT_EQ(storia.undo.back().descrizione, "discard changes to 012 N12");
  // Slot 600 is in neither bank; the call still records a step, with no name after the number.
  scarta(strumento, lavoro, storia, uint16_t{600});
  EXPECT_EQ(storia.undo.back().descrizione, "discard changes to 600 ");
  // The first undo takes back the step for 600, the second the discard of 12, which makes the
  // rename visible again.
  ASSERT_TRUE(annulla_passo(storia, lavoro).ok());
  ASSERT_TRUE(annulla_passo(storia, lavoro).ok());
  EXPECT_EQ(core::name_of(lavoro.at(12)), "Other");
}

TEST_F(Modifiche, Balance) {
  // An empty instrument bank means that nothing was read, even when the working bank is full.
  EXPECT_EQ(bilancio({}, lavoro, storia).error(), "read the instrument first");
  app::Bilancio vuoto = *bilancio(strumento, lavoro, storia);
  EXPECT_EQ(vuoto.identici, 500u);
  EXPECT_EQ(vuoto.da_scrivere, 0u);
  EXPECT_EQ(vuoto.secondi, 0.0);
  EXPECT_EQ(vuoto.undo, std::nullopt);

  app::Banco cartella;
  cartella.insert_or_assign(1000, programma("Folder", 200));
  ASSERT_TRUE(rinomina(strumento, lavoro, storia, 12, "Renamed").ok());
  ASSERT_TRUE(metti(strumento, lavoro, storia, cartella, 40, 1000).ok());
  // Undo, redo and undo again leave the rename as the next step to undo and the placement as the
  // next to redo, so the balance must report one of each.
  ASSERT_TRUE(annulla_passo(storia, lavoro).ok());
  ASSERT_TRUE(rifai_passo(storia, lavoro).ok());
  ASSERT_TRUE(annulla_passo(storia, lavoro).ok());
  app::Bilancio b = *bilancio(strumento, lavoro, storia);
  EXPECT_EQ(b.undo, "rename 012 N12");
  EXPECT_EQ(b.rifai, "replace 040 N40");
  ASSERT_TRUE(rifai_passo(storia, lavoro).ok());
  b = *bilancio(strumento, lavoro, storia);
  // Two slots differ, 12 and 40. The rename touches metadata alone, hence one in that count, and
  // 498 slots remain identical.
  EXPECT_EQ(b.da_scrivere, 2u);
  EXPECT_EQ(b.sostituzioni, 2u);
  EXPECT_EQ(b.solo_metadati, 1u);
  EXPECT_EQ(b.identici, 498u);
  EXPECT_EQ(b.coperti, (std::vector<std::string>{"012 N12", "040 N40"}));
  EXPECT_DOUBLE_EQ(b.secondi, 0.31);
  EXPECT_EQ(b.undo, "replace 040 N40");
  EXPECT_EQ(b.rifai, std::nullopt);

  // One entry beyond the memory makes the whole balance fail; it is not skipped or counted.
  lavoro.insert_or_assign(501, programma("Far", 1));
  EXPECT_EQ(bilancio(strumento, lavoro, storia).error(),
            "slot 501 oltre la memoria fisica dello strumento (massimo 499)");
}

TEST(Tassonomia, ThirtyTagsWithLabelsAndGroups) {
  std::vector<app::Tag> t = tassonomia();
  ASSERT_EQ(t.size(), 30u);
  // Spot checks by position tie identifier, group and label together, so inserting or reordering
  // tags would show here.
  EXPECT_EQ(t[16].id, "attr.arp");
  EXPECT_EQ(t[16].tipo, "attr");
  EXPECT_EQ(t[16].etichetta, "Arpeggio");
  EXPECT_EQ(t[29].id, "type.modular");
  EXPECT_EQ(t[29].tipo, "type");
  EXPECT_EQ(t[21].etichetta, "Texture");
  // An unknown identifier comes back unchanged as its own label, so a caller always has some text
  // to show.
  EXPECT_EQ(etichetta_tag("attr.unknown"), "attr.unknown");
}

}  // namespace
}  // namespace ql::working
