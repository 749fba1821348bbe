/*
 * Checks the look-ups behind the Set List commands: from a list entry to a slot of the working
 * bank, from a slot to its name, and from a board to its unit. The tests put the bank and the
 * board's uid straight into the shared state, then ask.
 */
#include "setlists/ricerche.h"

#include "setlists/test/prova_liste.h"

namespace ql::setlists {
namespace {

using prova::ProvaListe;
using ql::prova::programma;
using sessions::prova::rinominato;

class Ricerche : public ProvaListe {};

// The sound decides and the name only breaks ties: slots 12 and 40 hold the same sound, and 40
// wins because it is also called Pad. With no name match slot 12 is enough, while a Pad with
// another sound gives no slot.
TEST_F(Ricerche, SlotDelSuonoPrefersTheSlotThatAlsoBearsTheName) {
  const core::Program pad = programma("Pad", 7);
  const core::Program altro = rinominato(pad, "Other");
  library::VoceLista voce{"Pad", impronta_del_suono(pad)};
  lavoro({{12, altro}, {40, pad}, {41, programma("Pad", 8)}});
  EXPECT_EQ(slot_del_suono(p_.stato(), voce), 40);
  lavoro({{12, altro}, {40, rinominato(pad, "Third")}});
  EXPECT_EQ(slot_del_suono(p_.stato(), voce), 12);
  lavoro({{12, programma("Pad", 9)}});
  EXPECT_EQ(slot_del_suono(p_.stato(), voce), std::nullopt);
  lavoro({});
  EXPECT_EQ(slot_del_suono(p_.stato(), voce), std::nullopt);
}

TEST_F(Ricerche, NomeNelloSlotIsEmptyForAbsentUnnamedOrUnreachableSlots) {
  core::Program senza = programma("x", 3);
  ASSERT_TRUE(core::set_name(senza, "").ok());
  lavoro({{5, programma("Bass", 2)}, {6, senza}});
  EXPECT_EQ(nome_nello_slot(p_.stato(), 5), "Bass");
  EXPECT_EQ(nome_nello_slot(p_.stato(), 6), "");
  EXPECT_EQ(nome_nello_slot(p_.stato(), 7), "");
  EXPECT_EQ(nome_nello_slot(p_.stato(), 500), "");
}

TEST_F(Ricerche, NoBoardNoUnit) {
  auto u = unita_delle_liste(p_.stato(), servizi_);
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error(), "read the instrument first, so we know which unit this is");
}

// A replaced board joined to its unit sees that unit's lists, the same
// folder every other command of the unit uses.
TEST_F(Ricerche, AJoinedBoardFindsItsUnitsLists) {
  // lavoro also sets the board's uid, so OLDBOARD has to be written after it.
  lavoro({{3, programma("Lead", 3)}});
  *p_.stato().uid_scheda.blocca() = "OLDBOARD";
  ok("unita_registra", {{"nome", "Studio"}, {"seriale", "Q-1"}});
  ok("lista_aggiungi", {{"numero", 2}, {"slot", 3}});
  *p_.stato().uid_scheda.blocca() = "NEWBOARD";
  // From here NEWBOARD resolves to the unit OLDBOARD, whose list 2 was filled before the swap.
  ok("unita_registra", {{"nome", ""}, {"seriale", ""}, {"unisciA", "OLDBOARD"}});
  auto u = unita_delle_liste(p_.stato(), servizi_);
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->unita(), "OLDBOARD");
  auto vista = ok("liste_leggi");
  EXPECT_EQ(vista["liste"][1]["voci"][0]["nome"], "Lead");
}

}  // namespace
}  // namespace ql::setlists
