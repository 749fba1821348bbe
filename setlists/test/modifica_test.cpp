/*
 * Runs the Set List editing and viewing commands against a small in-memory bank and checks the
 * view they answer with, the text of setlists.txt, or both. A test first builds its lists with
 * commands expected to succeed, then issues the one under examination, so the order of calls
 * within a test matters. Edits go to the library's own lists. What still has to be written comes
 * from comparing those with a separate record of the instrument's lists, which two tests create by
 * saving the current lists under the record's file name.
 */
#include "setlists/modifica.h"

#include "library/liste.h"
#include "setlists/test/prova_liste.h"
#include "setlists/ricerche.h"

namespace ql::setlists {
namespace {

using prova::ProvaListe;
using ql::prova::programma;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using Json = nlohmann::json;

// A bit position, not a mask: Programs are built with 1ull << kTag, which is 32, while the
// commands receive the plain 5 as `bit`.
constexpr uint64_t kTag = 5;

// The Program is built with a name that is then cleared, so it still has contents and tags but
// counts as an empty slot. The check is EXPECT because ASSERT cannot be used in a function that
// returns a value.
core::Program senza_nome(uint8_t seme, uint64_t tag = 0) {
  core::Program p = programma("x", seme, tag);
  EXPECT_TRUE(core::set_name(p, "").ok());
  return p;
}

// Slot 1 is what an instrument position never set names; 9 is empty.
app::Banco banco_prova() {
  // Slots 5 to 8 are left out, so naming slot 7 gives the "not been read yet" refusal, while slot
  // 9 is present but unnamed and gives the "empty" one. Slot 9 also carries the tag, which lets
  // the tag test show that unnamed Programs are passed over. The seeds differ so that no two slots
  // hold the same sound.
  app::Banco b;
  b.insert_or_assign(0, programma("Init", 100));
  b.insert_or_assign(1, programma("One", 101));
  b.insert_or_assign(2, programma("Pad", 102, 1ull << kTag));
  b.insert_or_assign(3, programma("Bass", 103, 1ull << kTag));
  b.insert_or_assign(4, programma("Lead", 104));
  b.insert_or_assign(9, senza_nome(109, 1ull << kTag));
  return b;
}

class Modifica : public ProvaListe {
 protected:
  void SetUp() override {
    ProvaListe::SetUp();
    lavoro(banco_prova());
  }
  std::string setlists_txt() const { return testo_unita("setlists.txt"); }
  // Lists are numbered from 1 in commands but sit from 0 in the view, so list 4 is liste[3].
  Json lista(const Json& vista, int numero) { return vista["liste"][numero - 1]; }
};

// List 3 is filled with 99 entries so that adding one more is refused. The cases also fix which
// error wins: list 10 with unread slot 7 reports the slot, not the list.
TEST_F(Modifica, EveryRefusalLeavesSetlistsTxtAsItWas) {
  ok("lista_nome", {{"numero", 1}, {"nome", "Live"}});
  ok("lista_metti", {{"numero", 1}, {"indice", 0}, {"slot", {2, 3}}});
  ok("lista_metti", {{"numero", 3}, {"indice", 0}, {"slot", std::vector<int>(99, 4)}});
  // Taken after the lists have contents, so a refusal that emptied or partly changed them would
  // show.
  const std::string prima = setlists_txt();
  ASSERT_THAT(prima, StartsWith("quiverel-setlists 2\n"));

  struct {
    const char* comando;
    Json args;
    std::string errore;
  } casi[] = {
      {"lista_nome", {{"numero", 0}, {"nome", "X"}}, "no such list"},
      {"lista_nome", {{"numero", 10}, {"nome", "X"}}, "no such list"},
      {"lista_metti", {{"numero", 10}, {"indice", 0}, {"slot", {2}}}, "no such list"},
      {"lista_metti",
       {{"numero", 10}, {"indice", 0}, {"slot", {7}}},
       "that slot has not been read yet"},
      {"lista_metti",
       {{"numero", 1}, {"indice", 0}, {"slot", {2, 7, 3}}},
       "that slot has not been read yet"},
      {"lista_metti",
       {{"numero", 1}, {"indice", 0}, {"slot", {9}}},
       "that slot is empty: there is no sound for the list to follow"},
      {"lista_metti",
       {{"numero", 1}, {"indice", 97}, {"slot", {2, 3, 4, 2, 3}}},
       "the list ends at 99: the last 3 would fall outside"},
      {"lista_metti",
       {{"numero", 1}, {"indice", 120}, {"slot", {2}}},
       "the list ends at 99: the last 1 would fall outside"},
      {"lista_muovi", {{"numero", 1}, {"da", 99}, {"a", 0}}, "no slot there"},
      {"lista_muovi", {{"numero", 1}, {"da", 0}, {"a", 99}}, "no slot there"},
      {"lista_muovi", {{"numero", 0}, {"da", 0}, {"a", 1}}, "no such list"},
      {"lista_togli", {{"numero", 1}, {"indice", 99}}, "no slot there"},
      {"lista_togli", {{"numero", 10}, {"indice", 0}}, "no such list"},
      {"lista_da_tag", {{"numero", 1}, {"bit", 64}}, "that tag does not exist"},
      {"lista_da_tag", {{"numero", 1}, {"bit", 6}}, "no Program carries that tag"},
      {"lista_da_tag", {{"numero", 10}, {"bit", kTag}}, "no such list"},
      {"lista_aggiungi", {{"numero", 1}, {"slot", 7}}, "that slot has not been read yet"},
      {"lista_aggiungi",
       {{"numero", 1}, {"slot", 9}},
       "that slot is empty: there is no sound for the list to follow"},
      {"lista_aggiungi", {{"numero", 0}, {"slot", 2}}, "no such list"},
      {"lista_aggiungi", {{"numero", 3}, {"slot", 2}}, "list 3 is full: 99 slots is the limit"},
      {"lista_nome",
       {{"numero", 1}},
       "invalid args `nome` for command `lista_nome`: command lista_nome missing required key nome"},
  };
  // The lists are not rebuilt between cases; each relies on the earlier refusals having changed
  // nothing. With {2, 7, 3}, the valid 2 must not be placed before 7 is refused. Five sounds from
  // index 97 would reach 101, so the last 3 fall outside; from index 120 the count is 1, the
  // number of sounds given, not the distance past the end.
  for (const auto& c : casi) {
    SCOPED_TRACE(std::string(c.comando) + " " + c.args.dump());
    auto r = chiama(c.comando, c.args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.errore);
    EXPECT_EQ(setlists_txt(), prima);
  }
}

TEST_F(Modifica, WithoutABoardEveryCommandAsksForAReadingButABadTagComesFirst) {
  *p_.stato().uid_scheda.blocca() = "";
  const std::string kLeggiPrima = "read the instrument first, so we know which unit this is";
  std::pair<const char*, Json> casi[] = {
      {"liste_leggi", Json::object()},
      {"liste_da_scrivere", Json::object()},
      {"lista_nome", {{"numero", 1}, {"nome", "X"}}},
      {"lista_metti", {{"numero", 1}, {"indice", 0}, {"slot", {2}}}},
      {"lista_muovi", {{"numero", 1}, {"da", 0}, {"a", 1}}},
      {"lista_togli", {{"numero", 1}, {"indice", 0}}},
      {"lista_da_tag", {{"numero", 1}, {"bit", kTag}}},
      {"lista_aggiungi", {{"numero", 1}, {"slot", 2}}},
  };
  for (const auto& [comando, args] : casi) {
    auto r = chiama(comando, args);
    ASSERT_FALSE(r.ok()) << comando;
    EXPECT_EQ(r.error(), kLeggiPrima) << comando;
  }
  // The range of the tag is checked before the board, so bit 64 gets its own error here, while the
  // valid kTag in the loop gets the request for a reading.
  auto tag = chiama("lista_da_tag", {{"numero", 1}, {"bit", 64}});
  ASSERT_FALSE(tag.ok());
  EXPECT_EQ(tag.error(), "that tag does not exist");
  // No refused command may create the file either.
  EXPECT_FALSE(esiste("setlists.txt"));
}

TEST_F(Modifica, NameIsTrimmedAndKeptWhole) {
  auto v = ok("lista_nome", {{"numero", 2}, {"nome", "  Twenty characters!!  "}});
  EXPECT_EQ(lista(v, 2)["nome"], "Twenty characters!!");
  EXPECT_EQ(lista(v, 1)["nome"], "");
  // Naming a list is not a reading: with no record of the instrument's lists, the view still says
  // they were never read.
  EXPECT_EQ(v["mai_lette"], true);
}

TEST_F(Modifica, MettiPlacesSoundsFromOnePositionOnWithoutMovingOthers) {
  ok("lista_metti", {{"numero", 1}, {"indice", 0}, {"slot", {4}}});
  auto v = ok("lista_metti", {{"numero", 1}, {"indice", 5}, {"slot", {2, 3, 2}}});
  auto l = lista(v, 1);
  // One entry at index 0 plus three at 5 to 7 make 4, and the first free index is 1 because the
  // gap stays open. The same slot may appear twice in a list.
  EXPECT_EQ(l["quante"], 4);
  EXPECT_EQ(l["prima_libera"], 1);
  EXPECT_EQ(l["capienza"], 99);
  ASSERT_EQ(l["voci"].size(), 99u);
  EXPECT_EQ(l["voci"][0]["nome"], "Lead");
  // Indices count from 0 but labels from 1, so index 5 reads L1:06.
  EXPECT_EQ(l["voci"][5], (Json{{"slot", 2},
                                {"programma", "P002"},
                                {"nome", "Pad"},
                                {"etichetta", "L1:06"},
                                {"orfana", false}}));
  EXPECT_EQ(l["voci"][6]["slot"], 3);
  EXPECT_EQ(l["voci"][7]["slot"], 2);
  EXPECT_TRUE(l["voci"][4].is_null());
  EXPECT_TRUE(l["voci"][8].is_null());
  // An empty selection is accepted and changes nothing.
  auto leer = ok("lista_metti", {{"numero", 1}, {"indice", 98}, {"slot", Json::array()}});
  EXPECT_EQ(leer["liste"], v["liste"]);
  auto ultima = ok("lista_metti", {{"numero", 1}, {"indice", 98}, {"slot", {0}}});
  EXPECT_EQ(lista(ultima, 1)["voci"][98]["programma"], "P000");
}

TEST_F(Modifica, MuoviSwapsAndTogliEmpties) {
  ok("lista_metti", {{"numero", 2}, {"indice", 0}, {"slot", {2, 3}}});
  // Index 10 was empty, so the swap leaves index 0 empty. Entries in between do not shift.
  auto v = ok("lista_muovi", {{"numero", 2}, {"da", 0}, {"a", 10}});
  EXPECT_TRUE(lista(v, 2)["voci"][0].is_null());
  EXPECT_EQ(lista(v, 2)["voci"][10]["nome"], "Pad");
  EXPECT_EQ(lista(v, 2)["voci"][10]["etichetta"], "L2:11");
  auto stesso = ok("lista_muovi", {{"numero", 2}, {"da", 1}, {"a", 1}});
  EXPECT_EQ(stesso, v);
  // Removing leaves a hole: the entry at index 10 stays where it is, and removing from the hole
  // again succeeds with the same view.
  auto tolto = ok("lista_togli", {{"numero", 2}, {"indice", 1}});
  EXPECT_TRUE(lista(tolto, 2)["voci"][1].is_null());
  EXPECT_EQ(lista(tolto, 2)["voci"][10]["nome"], "Pad");
  EXPECT_EQ(ok("lista_togli", {{"numero", 2}, {"indice", 1}}), tolto);
}

TEST_F(Modifica, DaTagFillsInSlotOrderKeepsTheNameAndEmptiesTheRest) {
  ok("lista_nome", {{"numero", 4}, {"nome", "Tagged"}});
  // Ten entries are placed first so that the two tagged sounds must also clear the eight positions
  // after them.
  ok("lista_metti", {{"numero", 4}, {"indice", 0}, {"slot", std::vector<int>(10, 4)}});
  auto v = ok("lista_da_tag", {{"numero", 4}, {"bit", kTag}});
  auto l = lista(v, 4);
  EXPECT_EQ(l["nome"], "Tagged");
  EXPECT_EQ(l["quante"], 2);
  EXPECT_EQ(l["voci"][0]["slot"], 2);
  EXPECT_EQ(l["voci"][1]["slot"], 3);
  EXPECT_TRUE(l["voci"][2].is_null());

  app::Banco molti;
  // Slots 200 to 329 all carry bit 63, the highest, and 200 has no name. Filling therefore starts
  // at 201 and stops after 99 entries at 201 + 98 = 299; the 30 tagged Programs beyond are left
  // out without an error.
  for (uint16_t s = 0; s < 130; ++s) {
    molti.insert_or_assign(
        static_cast<uint16_t>(s + 200),
        s == 0 ? senza_nome(1, 1ull << 63)
               : programma("T" + std::to_string(s), static_cast<uint8_t>(s), 1ull << 63));
  }
  lavoro(molti);
  auto pieno = lista(ok("lista_da_tag", {{"numero", 4}, {"bit", 63}}), 4);
  EXPECT_EQ(pieno["quante"], 99);
  EXPECT_EQ(pieno["voci"][0]["slot"], 201);
  EXPECT_EQ(pieno["voci"][98]["slot"], 299);
  EXPECT_TRUE(pieno["prima_libera"].is_null());
}

TEST_F(Modifica, AggiungiTakesTheFirstEmptyPositionElseTheFirstEntryInSlotOne) {
  auto v = ok("lista_aggiungi", {{"numero", 5}, {"slot", 3}});
  EXPECT_EQ(lista(v, 5)["voci"][0]["nome"], "Bass");
  ok("lista_metti", {{"numero", 5}, {"indice", 0}, {"slot", std::vector<int>(99, 2)}});
  // Slot 1 is what a never-set position names, so in a full list its entries count as free. Index
  // 4 is taken first, after which index 7 becomes the first free one.
  ok("lista_metti", {{"numero", 5}, {"indice", 4}, {"slot", {1}}});
  ok("lista_metti", {{"numero", 5}, {"indice", 7}, {"slot", {1}}});
  auto piena = ok("liste_leggi");
  EXPECT_EQ(lista(piena, 5)["prima_libera"], 4);
  auto dopo = ok("lista_aggiungi", {{"numero", 5}, {"slot", 3}});
  EXPECT_EQ(lista(dopo, 5)["voci"][4]["nome"], "Bass");
  EXPECT_EQ(lista(dopo, 5)["voci"][7]["slot"], 1);
  EXPECT_EQ(lista(dopo, 5)["prima_libera"], 7);
}

TEST_F(Modifica, DaScrivereComparesWithTheRecordOfTheInstrument) {
  ok("lista_nome", {{"numero", 2}, {"nome", "Live"}});
  // Without a record there is nothing to compare with, so even an edited list is not reported as
  // waiting to be written.
  EXPECT_EQ(ok("liste_da_scrivere"), Json::array());
  auto unita = libreria();
  // Saving the current lists as the record stands in for a reading: both sides now agree, and
  // renaming list 2 to the name it already has keeps them equal.
  ASSERT_TRUE(library::salva_liste_in(library::carica_liste(unita).value(), unita,
                                      library::kFileListeStrumento)
                  .ok());
  EXPECT_EQ(ok("liste_da_scrivere"), Json::array());
  EXPECT_EQ(ok("liste_leggi")["mai_lette"], false);
  ok("lista_nome", {{"numero", 2}, {"nome", "Live"}});
  EXPECT_EQ(ok("liste_da_scrivere"), Json::array());
  ok("lista_nome", {{"numero", 2}, {"nome", "Studio"}});
  ok("lista_aggiungi", {{"numero", 7}, {"slot", 4}});
  EXPECT_EQ(ok("liste_da_scrivere"), Json::array({2, 7}));
}

TEST_F(Modifica, ViewRepointsEntriesWhoseSoundMovedByName) {
  ok("lista_metti", {{"numero", 1}, {"indice", 0}, {"slot", {2, 4}}});
  auto unita = libreria();
  // The record must be saved before the bank changes, so that it holds the old sounds and the view
  // has to re-point it too.
  ASSERT_TRUE(library::salva_liste_in(library::carica_liste(unita).value(), unita,
                                      library::kFileListeStrumento)
                  .ok());
  // Pad saved again: same name, other sound. Lead gone, and its name now
  // held by two sounds: it cannot be matched back.
  app::Banco b = banco_prova();
  b.insert_or_assign(2, programma("Pad", 55));
  b.insert_or_assign(4, programma("Lead", 56));
  b.insert_or_assign(5, programma("Lead", 57));
  lavoro(b);
  auto v = ok("liste_leggi");
  EXPECT_EQ(v["riparate"], Json::array({Json{{"etichetta", "L1:01"}, {"nome", "Pad"}}}));
  // Pad has one Program of that name, so its entry follows the new sound. Lead has two, in slots 4
  // and 5, so the entry keeps its name but has no slot and is marked as orphaned.
  EXPECT_EQ(lista(v, 1)["voci"][0]["slot"], 2);
  EXPECT_EQ(lista(v, 1)["voci"][1], (Json{{"slot", nullptr},
                                          {"programma", "\xE2\x80\x94"},
                                          {"nome", "Lead"},
                                          {"etichetta", "L1:02"},
                                          {"orfana", true}}));
  auto record = library::carica_liste_da(unita, library::kFileListeStrumento).value();
  // The record is re-pointed along with the library's lists. Otherwise list 1 would differ from it
  // and be reported below as waiting to be written, though the user edited nothing.
  EXPECT_EQ(record[0].voci[0]->impronta, impronta_del_suono(programma("Pad", 55)));
  // The repair was saved by the first view, so a second one finds nothing to mend.
  EXPECT_EQ(ok("liste_leggi")["riparate"], Json::array());
  EXPECT_EQ(ok("liste_da_scrivere"), Json::array());
}

}  // namespace
}  // namespace ql::setlists
