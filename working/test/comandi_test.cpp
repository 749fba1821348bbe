// The editing commands through the command layer: a name and JSON
// arguments in, JSON rows or the error text out.
#include <gtest/gtest.h>

#include <vector>

#include "app/test/prova_comandi.h"
#include "working/comandi.h"
#include "testing/supporto/programmi.h"
#include "working/test/prova_servizi.h"

namespace ql::working {
namespace {

using nlohmann::json;
using ql::prova::programma;

// Commands run by name against one application state held in `p`. Tests set up banks, history and
// the busy flag straight through `p.stato()`, then act through `chiama`, so both routes must see
// the same state. gtest builds a new fixture for each test, so no edit or undo step carries over.
class Comandi : public ::testing::Test {
 protected:
  // The command table receives pointers to `ambiente` and `scrivania`, so both must stay alive as
  // long as commands can be called.
  void SetUp() override { registra_comandi(p.tabella(), Servizi{&ambiente, &scrivania, {}}); }

  // A reading of 500 named slots; slots 25 and 26 empty, slot 40 unread by
  // the working bank; three Programs in the open folder.
  void leggi() {
    app::Banco b;
    // The seed is the slot number cut to 8 bits, so slots 0 and 256 share a seed and differ by
    // name.
    for (uint16_t s = 0; s < 500; ++s)
      b.insert_or_assign(s, programma("N" + std::to_string(s), static_cast<uint8_t>(s)));
    b.insert_or_assign(25, programma("", 25));
    b.insert_or_assign(26, programma("", 26));
    *p.stato().banco_strumento.blocca() = b;
    // Erased after the instrument bank was stored, so slot 40 is missing from the working bank
    // alone.
    b.erase(40);
    *p.stato().banco_lavoro.blocca() = b;
    // Folder entries have their own keys. Key 3 is also a valid slot number, while 1000 and 1001
    // lie beyond the slots, so a source key must never be range-checked as a slot.
    auto cartella = p.stato().cartella_aperta.blocca();
    cartella->insert_or_assign(3, programma("Three", 203));
    cartella->insert_or_assign(1000, programma("Thousand", 204));
    cartella->insert_or_assign(1001, programma("More", 205));
  }

  // Arguments default to an empty object rather than null, for commands that take none.
  Result<json, std::string> chiama(const std::string& comando, json argomenti = json::object()) {
    return p.chiama(comando, std::move(argomenti));
  }
  // Returns a copy, so a bank saved before a command is not altered by it and can be compared
  // afterwards.
  app::Banco lavoro() { return *p.stato().banco_lavoro.blocca(); }
  // Counts the steps that can be undone; steps waiting for redo are not included.
  size_t passi() { return p.stato().storia.blocca()->undo.size(); }

  // Declaration order matters: `ambiente` reads the path of `tmp` while being built, and `p`,
  // declared last, is destroyed first, while the services its commands point to still exist.
  prova::CartellaTemporanea tmp;
  library::Ambiente ambiente = prova::ambiente_con({{"HOME", tmp.percorso().string()}});
  prova::ScrivaniaFinta scrivania;
  app::ProvaComandi p;
};

TEST_F(Comandi, ListWithNothingReadIsEmpty) {
  // An unread instrument is not an error for the list, which answers with no rows, whereas the
  // balance and both history commands refuse.
  auto r = chiama("elenco");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, json::array());
  EXPECT_EQ(chiama("bilancio").error(), "read the instrument first");
  EXPECT_EQ(chiama("annulla").error(), "nothing to undo");
  EXPECT_EQ(chiama("rifai").error(), "nothing to redo");
}

struct CasoModifica {
  const char* comando;
  json argomenti;
};

// Every editing command, with arguments that change the working bank of
// the fixture's reading.
std::vector<CasoModifica> ogni_modifica() {
  // The slots are chosen for their edge cases. Slot 40 is absent from the working bank, so several
  // cases must undo back to a missing entry. Slot 0 cannot move but can be replaced. Inserting at
  // 20 shifts down to the empty slot 25; inserting two at 24 uses up both 25 and 26. Discarding
  // relies on the caller having made pending changes.
  return {
      {"sposta", {{"da", 10}, {"a", 40}, {"inserisci", false}}},
      {"sposta", {{"da", 30}, {"a", 10}, {"inserisci", true}}},
      {"sposta", {{"da", 10}, {"a", 45}, {"inserisci", true}}},
      {"sposta_molti", {{"da", {3, 7}}, {"a", 40}}},
      {"sposta_molti", {{"da", {10, 11, 12}}, {"a", 11}}},
      {"metti", {{"destinazione", 40}, {"sorgente", 1000}}},
      {"metti", {{"destinazione", 0}, {"sorgente", 3}}},
      {"metti_molti", {{"destinazione", 38}, {"sorgenti", {1001, 3, 1000}}}},
      {"inserisci", {{"destinazione", 20}, {"sorgente", 3}}},
      {"inserisci_molti", {{"destinazione", 24}, {"sorgenti", {3, 1000}}}},
      {"rinomina", {{"slot", 40}, {"nome", "Fresh"}}},
      {"imposta_tag", {{"slot", 12}, {"bit", 25}, {"acceso", true}}},
      {"scarta", {{"slot", 12}}},
      {"scarta", json::object()},
  };
}

// Every editing command, run, undone and redone: undo brings back every
// slot the command touched, redo the state the command left.
TEST_F(Comandi, UndoBringsBackEveryTouchedSlotAndRedoRepeats) {
  for (const CasoModifica& c : ogni_modifica()) {
    // Bank and history are reset for every case, otherwise the check for exactly one undo step
    // would count earlier cases.
    leggi();
    *p.stato().storia.blocca() = {};
    {
      // Some pending changes first, so that discarding has work to do.
      auto banco = p.stato().banco_lavoro.blocca();
      // Slot 12 now differs from the instrument, which gives the single-slot discard something to
      // restore.
      banco->insert_or_assign(12, programma("Pending", 99));
      // Slot 600 does not exist on the instrument, so discarding everything has to remove it and
      // undo has to put it back.
      banco->insert_or_assign(600, programma("Stray", 98));
    }
    const app::Banco prima = lavoro();
    const json righe_prima = *chiama("elenco");
    auto r = chiama(c.comando, c.argomenti);
    ASSERT_TRUE(r.ok()) << c.comando << ": " << r.error();
    // An editing command answers with the same rows that a separate list call gives right after
    // it.
    EXPECT_EQ(*r, *chiama("elenco")) << c.comando;
    const app::Banco dopo = lavoro();
    // Without a real change the undo check below would pass even if undo did nothing.
    EXPECT_NE(dopo, prima) << c.comando << " " << c.argomenti.dump();
    ASSERT_EQ(passi(), 1u) << c.comando;

    auto annullato = chiama("annulla");
    ASSERT_TRUE(annullato.ok()) << annullato.error();
    EXPECT_EQ(lavoro(), prima) << c.comando << " " << c.argomenti.dump();
    EXPECT_EQ(*annullato, righe_prima) << c.comando;
    ASSERT_TRUE(chiama("rifai").ok());
    EXPECT_EQ(lavoro(), dopo) << c.comando << " " << c.argomenti.dump();
  }
}

TEST_F(Comandi, RefusalsChangeNothing) {
  // The error text is compared whole, so its wording, including the three-digit slot numbers, is
  // part of what is tested.
  const struct {
    const char* comando;
    json argomenti;
    const char* testo;
  } casi[] = {
      {"sposta",
       {{"da", 600}, {"a", 5}, {"inserisci", false}},
       "slot 600 oltre la memoria fisica dello strumento (massimo 499)"},
      {"sposta",
       {{"a", 5}, {"inserisci", false}},
       "invalid args `da` for command `sposta`: command sposta missing required key da"},
      {"sposta_molti",
       {{"da", {499, 500}}, {"a", 5}},
       "slot 500 oltre la memoria fisica dello strumento (massimo 499)"},
      {"sposta_molti",
       {{"da", {5, 6}}, {"a", 499}},
       "2 Programs starting at 499 would run past the end of the memory (499)."},
      {"metti", {{"destinazione", 7}, {"sorgente", 9}}, "that Program is not in the open folder"},
      {"metti_molti", {{"destinazione", 7}, {"sorgenti", json::array()}}, "nothing to place"},
      {"inserisci",
       {{"destinazione", 0}, {"sorgente", 3}},
       "slot 000 is the Default State: nothing is inserted before it"},
      {"inserisci_molti",
       {{"destinazione", 27}, {"sorgenti", {3, 4}}},
       "that Program is not in the open folder"},
      {"rinomina",
       {{"slot", 12}, {"nome", "\xC3\xA9t\xC3\xA9"}},
       "invalid name: carattere non ammesso: '\xC3\xA9'"},
      {"imposta_tag",
       {{"slot", 12}, {"bit", 64}, {"acceso", true}},
       "bit 64 is outside the 64-bit field"},
      {"quanto_scorre", {{"destinazione", 500}, {"quanti", 1}}, "not enough free slots after here"},
  };
  // One reading serves all the cases, because a refusal must leave the bank as it found it; a case
  // that did change something would show in the comparison after the loop.
  leggi();
  const app::Banco prima = lavoro();
  for (const auto& c : casi) {
    auto r = chiama(c.comando, c.argomenti);
    ASSERT_FALSE(r.ok()) << c.comando;
    EXPECT_EQ(r.error(), c.testo);
  }
  EXPECT_EQ(lavoro(), prima);
  EXPECT_EQ(passi(), 0u);
  // 70000 does not fit in 16 bits; cut down silently it would become 4464. Here and for the null
  // name the failure alone is checked, not its text.
  EXPECT_FALSE(chiama("sposta", {{"da", 70000}, {"a", 5}, {"inserisci", false}}).ok());
  EXPECT_FALSE(chiama("rinomina", {{"slot", 5}, {"nome", nullptr}}).ok());
}

// While a write runs, no command may change the working bank (nor undo or
// redo into it): the write would count the change as written.
TEST_F(Comandi, EveryEditIsRefusedWhileAWriteRuns) {
  // Undo and redo join the list because they write into the working bank just as the edits do.
  std::vector<CasoModifica> casi = ogni_modifica();
  casi.push_back({"annulla", json::object()});
  casi.push_back({"rifai", json::object()});
  leggi();
  // One step to undo and one to redo, so that neither refusal is "nothing to".
  ASSERT_TRUE(chiama("rinomina", {{"slot", 5}, {"nome", "Undone"}}).ok());
  // After two renames and one undo, slot 5's rename is on the undo stack and slot 6's on the redo
  // stack.
  ASSERT_TRUE(chiama("rinomina", {{"slot", 6}, {"nome", "Kept"}}).ok());
  ASSERT_TRUE(chiama("annulla").ok());
  const app::Banco prima = lavoro();
  *p.stato().occupato.blocca() = true;
  // These arguments succeed on an idle application, so the busy text shows that the flag caused
  // the refusal.
  for (const CasoModifica& c : casi) {
    auto r = chiama(c.comando, c.argomenti);
    ASSERT_FALSE(r.ok()) << c.comando;
    EXPECT_EQ(r.error(), app::kOccupato) << c.comando;
  }
  // A refused undo or redo must not consume its step either, so both stacks are checked along with
  // the bank.
  EXPECT_EQ(lavoro(), prima);
  EXPECT_EQ(passi(), 1u);
  EXPECT_EQ(p.stato().storia.blocca()->redo.size(), 1u);
  // Reading what is pending stays possible.
  EXPECT_TRUE(chiama("elenco").ok());
  EXPECT_TRUE(chiama("bilancio").ok());

  *p.stato().occupato.blocca() = false;
  // Succeeds once the flag is cleared, since the step refused earlier is still there.
  EXPECT_TRUE(chiama("rifai").ok());
}

TEST_F(Comandi, MovedGroupLandsInOrderAsDragged) {
  leggi();
  // Sources are taken in slot order, not in the order given: 10 goes to 11 and 11 to 12. N12,
  // pushed out of 12, fills slot 10, the one the group left free.
  auto r = chiama("sposta_molti", {{"da", {11, 10}}, {"a", 11}});
  ASSERT_TRUE(r.ok()) << r.error();
  const json& righe = *r;
  // The instrument still holds N10, N11, N12; the rows show where each goes.
  EXPECT_EQ(righe[10]["nome_dopo"], "N12");
  EXPECT_EQ(righe[11]["nome_dopo"], "N10");
  EXPECT_EQ(righe[12]["nome_dopo"], "N11");
  auto b = chiama("bilancio");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ((*b)["undo"], "move 2 Programs to 011");
}

TEST_F(Comandi, AMovedProgramsRowCarriesItsOwnVoicingAndArpeggiator) {
  leggi();
  // Slot 10: Dual with its arpeggiator on Part A only; slot 41: Morph, B only.
  core::Bytes b = programma("N10", 10).to_bytes();
  // The altered Program goes into both banks, so slot 10 starts out identical and the move is the
  // sole difference in the rows.
  b[core::kArpAOffset] = 1;
  b[core::kArpBOffset] = 0;
  const core::Program dieci = *core::from_bytes(b);
  p.stato().banco_strumento.blocca()->insert_or_assign(10, dieci);
  p.stato().banco_lavoro.blocca()->insert_or_assign(10, dieci);
  auto r = chiama("sposta", {{"da", 10}, {"a", 41}, {"inserisci", false}});
  ASSERT_TRUE(r.ok()) << r.error();
  // A row keeps what the instrument holds now beside what will replace it, so slot 41 shows Morph
  // before and Dual after.
  const json& arriva = (*r)[41];
  EXPECT_EQ(arriva["nome_dopo"], "N10");
  EXPECT_EQ(arriva["voicing"], "Morph");
  EXPECT_EQ(arriva["arp"], json::array({false, true}));
  EXPECT_EQ(arriva["voicing_dopo"], "Dual");
  EXPECT_EQ(arriva["arp_dopo"], json::array({true, false}));
  // Without insertion the move is an exchange, so slot 10 receives the Program of 41 with its
  // voicing and arpeggiator.
  const json& parte = (*r)[10];
  EXPECT_EQ(parte["voicing_dopo"], "Morph");
  EXPECT_EQ(parte["arp_dopo"], json::array({false, true}));
  // A row nothing happened to keeps the keys, null.
  EXPECT_TRUE((*r)[12]["voicing_dopo"].is_null());
  EXPECT_TRUE((*r)[12]["arp_dopo"].is_null());
}

TEST_F(Comandi, DiscardWithoutSlotOrWithNullSlotDiscardsEverything) {
  // A missing key and an explicit null must mean the same thing: all slots.
  for (json argomenti : {json::object(), json{{"slot", nullptr}}}) {
    leggi();
    ASSERT_TRUE(chiama("rinomina", {{"slot", 12}, {"nome", "X"}}).ok());
    auto r = chiama("scarta", argomenti);
    ASSERT_TRUE(r.ok()) << r.error();
    // This includes slot 40, which the reading left out of the working bank and discarding brings
    // back.
    for (const json& riga : *r) ASSERT_EQ(riga["stato"], "identico");
    EXPECT_EQ(lavoro(), *p.stato().banco_strumento.blocca());
  }
}

TEST_F(Comandi, BalanceAndShiftCount) {
  leggi();
  ASSERT_TRUE(chiama("rinomina", {{"slot", 12}, {"nome", "Renamed"}}).ok());
  auto b = chiama("bilancio");
  ASSERT_TRUE(b.ok()) << b.error();
  // 500 slots less the renamed 12 and the missing 40; the missing one is not counted as something
  // to write either.
  EXPECT_EQ((*b)["identici"], 498);  // slot 40 is only on the instrument
  EXPECT_EQ((*b)["da_scrivere"], 1);
  // Covered Programs are listed under the name on the instrument, not the new one.
  EXPECT_EQ((*b)["coperti"], json({"012 N12"}));
  EXPECT_EQ((*b)["undo"], "rename 012 N12");
  EXPECT_TRUE((*b)["rifai"].is_null());
  auto q = chiama("quanto_scorre", {{"destinazione", 20}, {"quanti", 2}});
  ASSERT_TRUE(q.ok()) << q.error();
  // Two places are needed from slot 20 on, and the first free ones are 25 and 26, so the Programs
  // in 20 to 24 move: five.
  EXPECT_EQ(*q, 5);
}

TEST_F(Comandi, TaxonomyAndLimits) {
  // Neither the tag list nor the limits need a reading first.
  auto t = chiama("tassonomia");
  ASSERT_TRUE(t.ok());
  ASSERT_EQ(t->size(), 30u);
  EXPECT_EQ((*t)[0],
            json({{"bit", 0}, {"id", "type.pad"}, {"etichetta", "Pad"}, {"tipo", "type"}}));
  auto l = chiama("limiti");
  ASSERT_TRUE(l.ok()) << l.error();
  EXPECT_EQ(*l, json({{"versione", "1.0.0"},
                      {"posizioni", 500},
                      {"massimo", "499"},
                      {"massimo_fisico", "499"},
                      {"secondi_lettura", 20.5},
                      {"tetto_selezione", 499},
                      {"firmware_minimo", "1.2.0"},
                      {"gestore_file", "file manager"},
                      {"menu_prende_i_tasti", false}}));
  EXPECT_EQ(*chiama("limiti"), *l);
}

TEST_F(Comandi, TagOnAndOffAgainIsIdenticalButTwoSteps) {
  leggi();
  auto acceso = chiama("imposta_tag", {{"slot", 12}, {"bit", 40}, {"acceso", true}});
  ASSERT_TRUE(acceso.ok()) << acceso.error();
  EXPECT_EQ((*acceso)[12]["stato"], "tag");
  // Bit 40 has no named tag, so the change shows up as a bit number while both tag lists stay
  // empty.
  EXPECT_EQ((*acceso)[12]["bit"], json({40}));
  EXPECT_EQ((*acceso)[12]["tags"], json::array());
  EXPECT_EQ((*acceso)[12]["tags_dopo"], json::array());
  EXPECT_TRUE((*acceso)[12]["nome_dopo"].is_null());
  auto spento = chiama("imposta_tag", {{"slot", 12}, {"bit", 40}, {"acceso", false}});
  ASSERT_TRUE(spento.ok()) << spento.error();
  // The row is compared with the instrument, not with the history: the bit is back where it was,
  // yet both steps remain undoable.
  EXPECT_EQ((*spento)[12]["stato"], "identico");
  EXPECT_EQ(passi(), 2u);
  EXPECT_EQ((*chiama("bilancio"))["undo"], "tag 012 N12");
}

}  // namespace
}  // namespace ql::working
