/*
 * Drives the unit registry and backup commands by name, as the page would, and checks their JSON
 * answers, the banks, the undo history and the files on disk. The tests set the shared state
 * directly (board uid, instrument bank, working bank, origin of the rows) and then call a command,
 * so the order of those assignments is part of each case. The Copie tests start from two backups
 * that differ in two known slots, and move the fixture's clock on before taking more.
 */
#include "sessions/copie.h"

#include "library/tempo.h"
#include "sessions/scheda.h"
#include "sessions/test/prova_sessioni.h"
#include "sessions/unita.h"
#include "testing/supporto/programmi.h"
#include "working/storia.h"

namespace ql::sessions {
namespace {

using prova::Sessione;
using ql::prova::programma;

// Follows one registry through its life: no board, a new board, a named unit, a refused join and a
// second board joined. Each step builds on the state and the unita.txt left by the one before.
TEST_F(Sessione, UnitRegistryThroughTheCommands) {
  auto none = chiama("unita_stato");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->is_null());
  auto refused = chiama("unita_registra", {{"nome", "X"}, {"seriale", ""}, {"unisciA", nullptr}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "no instrument connected");

  *p_.stato().uid_scheda.blocca() = std::string(kUid);
  auto fresh = chiama("unita_stato");
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(
      *fresh,
      nlohmann::json::parse(
          R"({"uid":"BOARD01","unita":null,"altre":[],"proposto":"Quiverel","registro_illeggibile":null,"perche":null,"cartelle":[]})"));

  // The spaces around the name are there to be trimmed: the answer and the file both hold
  // "Studio".
  auto made =
      chiama("unita_registra", {{"nome", " Studio "}, {"seriale", "Q-1"}, {"unisciA", nullptr}});
  ASSERT_TRUE(made.ok()) << made.error();
  const char* atteso =
      R"({"uid":"BOARD01","unita":{"cartella":"BOARD01","nome":"Studio","seriale":"Q-1","uid":["BOARD01"]},"altre":[],"proposto":"Quiverel","registro_illeggibile":null,"perche":null,"cartelle":[]})";
  // Parsed JSON compares without regard to key order, so this checks values only; the dump of an
  // ordered_json below is what pins the order.
  EXPECT_EQ(*made, nlohmann::json::parse(atteso));
  // The page reads the fields in this order.
  auto stato = unita_stato(p_.stato(), servizi_);
  ASSERT_TRUE(stato.ok() && stato->has_value());
  EXPECT_EQ(nlohmann::ordered_json(**stato).dump(), atteso);
  const std::string file = prova::leggi_file(radice() / "unita.txt");
  EXPECT_EQ(file, "quiverel-unita 1\nunit BOARD01\n  nome Studio\n  seriale Q-1\n  uid BOARD01\n");

  auto unknown = chiama("unita_registra", {{"nome", ""}, {"seriale", ""}, {"unisciA", "NOPE"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "no such instrument in the index");
  // The refused join must leave the index exactly as it was, byte for byte.
  EXPECT_EQ(prova::leggi_file(radice() / "unita.txt"), file);

  // A new board joined to the unit files its work in the unit's folder.
  *p_.stato().uid_scheda.blocca() = "BOARD02";
  // Joining sends blank name and serial. The unit ends with both uids, and its folder stays
  // BOARD01 although the board in use is BOARD02.
  auto joined = chiama("unita_registra", {{"nome", ""}, {"seriale", ""}, {"unisciA", "BOARD01"}});
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_EQ((*joined)["unita"]["uid"], nlohmann::json({"BOARD01", "BOARD02"}));
  auto unita = cartella_unita(p_.stato(), servizi_);
  ASSERT_TRUE(unita.ok());
  EXPECT_EQ(unita->unita(), "BOARD01");

  // A number where a text belongs, and no "unisciA" at all: the call only has to fail, whatever
  // the wording.
  auto bad_arg = chiama("unita_registra", {{"nome", 3}, {"seriale", ""}});
  EXPECT_FALSE(bad_arg.ok());
}

// Two boards named alike by their user: a text that names a board tells it
// from the other by the end of its serial, as far as it takes.
TEST_F(Sessione, BoardsOfOneNameAreToldApartByTheEndsOfTheirSerials) {
  // Registration applies to the board in use, so the uid is set before each call. Two units end up
  // as "Quiverel" and one as "Studio".
  for (const char* uid : {"BOARD01", "BOARD02", "STUDIO9"}) {
    *p_.stato().uid_scheda.blocca() = uid;
    const std::string nome = std::string(uid) == "STUDIO9" ? "Studio" : "Quiverel";
    ASSERT_TRUE(
        chiama("unita_registra", {{"nome", nome}, {"seriale", ""}, {"unisciA", nullptr}}).ok());
  }
  // Two uids cited together, and the text expected for each.
  struct Caso {
    const char* uno;
    const char* altro;
    const char* citati[2];
  };
  // Four characters of the serial are enough for RD01 and RD02. AAA0001 and BBB0001 share their
  // last four, so five are shown. "Studio" is the only one of its name and needs no serial, while
  // BOARD01 keeps its end beside it because BOARD02 has the same name. "AB" is shorter than four
  // and appears whole, without the ellipsis; an empty uid leaves the name alone.
  const Caso casi[] = {
      {"BOARD01",
       "BOARD02",
       {"\u201cQuiverel\u201d (\u2026RD01)", "\u201cQuiverel\u201d (\u2026RD02)"}},
      {"BOARD01", "STUDIO9", {"\u201cQuiverel\u201d (\u2026RD01)", "\u201cStudio\u201d"}},
      {"AAA0001",
       "BBB0001",
       {"\u201cQuiverel\u201d (\u2026A0001)", "\u201cQuiverel\u201d (\u2026B0001)"}},
      {"AB", "", {"\u201cQuiverel\u201d (AB)", "\u201cQuiverel\u201d"}},
  };
  for (const Caso& c : casi) {
    const auto [uno, altro] = schede_citate(servizi_, c.uno, c.altro);
    EXPECT_EQ(uno, c.citati[0]) << c.uno << " " << c.altro;
    EXPECT_EQ(altro, c.citati[1]) << c.uno << " " << c.altro;
  }

  prepara_come_letto();
  modifica_lavoro(3, prova::rinominato(emu_->slot(3), "Renamed"));
  // The emulator's port now reports another board than the one the rows and the pending change in
  // slot 3 came from.
  porte_ = {{emu_->port_path(), std::string("BOARD02")}};
  *p_.stato().uid_scheda.blocca() = "BOARD02";
  auto piano = chiama("prepara_sync");
  // The plan itself succeeds: the mismatch travels in a field of the answer, not as an error.
  ASSERT_TRUE(piano.ok()) << piano.error();
  EXPECT_EQ((*piano)["altra_scheda"],
            "These changes were made on the Programs of \u201cQuiverel\u201d (\u2026RD01); the "
            "Quiverel on the cable is \u201cQuiverel\u201d (\u2026RD02). Plug "
            "\u201cQuiverel\u201d (\u2026RD01) back in to write them, or read this one. Nothing "
            "was written.");
}

// Shared start of the backup tests: the ids of the two backups, and the bank the newer one holds.
// The instrument bank still equals the older one, so the newer differs from it in slots 3 and 7
// only.
class Copie : public Sessione {
 protected:
  // Two backups: `vecchia` of the emulator's bank, then `nuova` with slot 3
  // renamed and slot 7 given another sound, one second later.
  void SetUp() override {
    Sessione::SetUp();
    vecchia_ = prepara_come_letto();
    banco_nuovo_ = banco_emulatore();
    banco_nuovo_.insert_or_assign(3, prova::rinominato(banco_nuovo_.at(3), "Renamed"));
    // Name and tags are taken over from the old Program, and the save counter just below, so that
    // slot 7 differs in sound alone; the detail test relies on that.
    core::Program suono =
        programma(core::name_of(banco_nuovo_.at(7)), 200, core::tags_of(banco_nuovo_.at(7)));
    core::set_save_counter(suono, core::save_counter_of(banco_nuovo_.at(7)));
    banco_nuovo_.insert_or_assign(7, suono);
    // A whole minute apart, so neither backup shares its minute with the other and both keep the
    // short form of their time.
    adesso_ += 60;
    nuova_ = fotografa(banco_nuovo_);
  }

  std::string vecchia_, nuova_;
  app::Banco banco_nuovo_;
};

// The list is newest first. Each entry carries two counts: `diversi` against the instrument bank
// and `dalla_precedente` against the next older backup.
TEST_F(Copie, ListComparesWithTheInstrumentAndTheOlderBackup) {
  auto r = chiama("copie");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  const auto& n = (*r)[0];
  EXPECT_EQ(n["id"], nuova_);
  EXPECT_EQ(n["posizioni"], 500);
  EXPECT_EQ(n["diversi"], 2);
  EXPECT_EQ(n["dalla_precedente"], 2);
  // The slots behind the count: 3 was renamed, 7 has another sound.
  EXPECT_EQ(n["quali"], nlohmann::json({3, 7}));
  EXPECT_EQ(n["strumento_noto"], true);
  EXPECT_EQ(n["verificate"], 500);
  EXPECT_TRUE(n["ereditata_da"].is_null());
  const auto& v = (*r)[1];
  EXPECT_EQ(v["id"], vecchia_);
  EXPECT_EQ(v["diversi"], 0);
  // Null, not 0: the oldest backup has nothing before it to be compared with.
  EXPECT_TRUE(v["dalla_precedente"].is_null());
  EXPECT_EQ(v["quali"], nlohmann::json::array());

  *p_.stato().banco_strumento.blocca() = {};
  auto unread = chiama("copie");
  ASSERT_TRUE(unread.ok());
  // With no instrument bank the count of 0 means nothing, and this flag is what tells the reader
  // so.
  EXPECT_EQ((*unread)[0]["strumento_noto"], false);
  EXPECT_EQ((*unread)[0]["diversi"], 0);
}

// A name points at one backup: two taken in the same minute are both named
// with the seconds, in the list, the detail and the undo step of a load;
// a backup alone in its minute keeps the minute.
TEST_F(Copie, BackupsSharingAMinuteAreNamedWithTheirSeconds) {
  // The start of a minute 61 to 120 seconds ahead, clear of the minute of `nuova_`. From 1000,
  // 1000 / 60 is 16, and 18 * 60 gives 1080.
  const std::int64_t minuto = (adesso_ / 60 + 2) * 60;
  adesso_ = minuto + 7;
  const std::string prima = fotografa(banco_nuovo_);
  adesso_ = minuto + 41;
  app::Banco b = banco_nuovo_;
  b.insert_or_assign(4, prova::rinominato(b.at(4), "Later"));
  const std::string seconda = fotografa(b);
  // The first 16 characters of the time stop at the minute, so the seconds can be appended by
  // hand.
  const std::string ore = library::data_leggibile(minuto).substr(0, 16);
  const std::string secondi[] = {ore + ":41", ore + ":07"};

  auto r = chiama("copie");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0]["id"], seconda);
  EXPECT_EQ((*r)[0]["quando"], secondi[0]);
  EXPECT_EQ((*r)[1]["id"], prima);
  EXPECT_EQ((*r)[1]["quando"], secondi[1]);
  EXPECT_EQ((*r)[2]["id"], nuova_);
  // Still 16 characters: alone in its minute, this backup gains no seconds from its neighbours.
  EXPECT_EQ((*r)[2]["quando"].get<std::string>().size(), 16u) << (*r)[2]["quando"];

  auto d = chiama("copia_dettaglio", {{"id", prima}});
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ((*d)["quando"], secondi[1]);
  ASSERT_TRUE(chiama("carica_copia", {{"id", prima}}).ok());
  EXPECT_EQ(p_.stato().storia.blocca()->undo.back().descrizione, "load backup " + secondi[1]);
}

TEST_F(Copie, ListShowsAtMostTwelveChangedSlots) {
  app::Banco b = banco_nuovo_;
  // Thirty slots, 100 to 129, are renamed: more than the list will name.
  for (std::uint16_t s = 100; s < 130; ++s)
    b.insert_or_assign(s, prova::rinominato(b.at(s), "M" + std::to_string(s)));
  // Only a save counter moved in slot 200: not a difference.
  core::Program c = b.at(200);
  // Slot 200 would make the count 31 if the save counter were compared.
  core::set_save_counter(c, core::save_counter_of(c) + 5);
  b.insert_or_assign(200, c);
  adesso_ += 60;
  const std::string terza = fotografa(b);
  auto r = chiama("copie");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[0]["id"], terza);
  // Counted against `nuova_`, which already has the changes in slots 3 and 7, so only the thirty
  // renamed slots appear.
  EXPECT_EQ((*r)[0]["dalla_precedente"], 30);
  EXPECT_EQ((*r)[0]["quali"].size(), 12u);
  EXPECT_EQ((*r)[0]["quali"][0], 100);
  // The twelve named are the lowest slots, 100 to 111, while the count above stays at the full 30.
  EXPECT_EQ((*r)[0]["quali"][11], 111);
}

// One row for each slot that differs: `prima` is the name on the side compared with, `dopo` the
// name in the backup, and `cosa` says what changed.
TEST_F(Copie, DetailAgainstTheInstrumentOrTheWorkingBank) {
  auto r = chiama("copia_dettaglio", {{"id", nuova_}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["contro_strumento"], true);
  ASSERT_EQ((*r)["righe"].size(), 2u);
  EXPECT_EQ((*r)["righe"][0]["slot"], 3);
  EXPECT_EQ((*r)["righe"][0]["prima"], core::name_of(emu_->slot(3)));
  EXPECT_EQ((*r)["righe"][0]["dopo"], "Renamed");
  EXPECT_EQ((*r)["righe"][0]["cosa"], "name");
  EXPECT_EQ((*r)["righe"][1]["cosa"], "sound");

  auto same = chiama("copia_dettaglio", {{"id", vecchia_}});
  ASSERT_TRUE(same.ok());
  // This backup equals the instrument bank, so there is nothing to show.
  EXPECT_TRUE((*same)["righe"].empty());

  *p_.stato().banco_strumento.blocca() = {};
  *p_.stato().banco_lavoro.blocca() = {};
  auto bare = chiama("copia_dettaglio", {{"id", vecchia_}});
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ((*bare)["contro_strumento"], false);
  // With both banks empty every slot of the backup counts as a difference, in all three respects
  // and with no name before it.
  ASSERT_EQ((*bare)["righe"].size(), 500u);
  EXPECT_EQ((*bare)["righe"][0]["prima"], "");
  EXPECT_EQ((*bare)["righe"][0]["cosa"], "sound \xC2\xB7 name \xC2\xB7 tags");
}

TEST_F(Copie, LoadIsOneUndoableStepThatRestoresEverySlot) {
  // A partial backup: slots 0-9 only, slot 5 renamed.
  app::Banco parziale;
  // Ten slots out of 500, so a load that merged into the working bank instead of replacing it
  // would show.
  for (std::uint16_t s = 0; s < 10; ++s) parziale.emplace(s, banco_nuovo_.at(s));
  parziale.insert_or_assign(5, prova::rinominato(parziale.at(5), "Partial"));
  adesso_ += 60;
  const std::string id = fotografa(parziale);
  // A copy taken before the load, to compare with after the undo.
  const app::Banco prima = *p_.stato().banco_lavoro.blocca();

  auto r = chiama("carica_copia", {{"id", id}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), 500u);  // rows follow the instrument bank
  // The whole bank is replaced: slots 10 to 499 are gone from it, not left as they were.
  EXPECT_EQ(*p_.stato().banco_lavoro.blocca(), parziale);
  {
    // The documented order: the working bank before the history.
    auto lavoro = p_.stato().banco_lavoro.blocca();
    auto storia = p_.stato().storia.blocca();
    ASSERT_EQ(storia->undo.size(), 1u);
    // A prefix test: the rest of the description is the backup's time.
    EXPECT_EQ(storia->undo.back().descrizione.rfind("load backup ", 0), 0u);
    working::applica_passo(*lavoro, storia->undo.back());
  }
  // The block above has released both locks by now, so the bank can be locked again.
  EXPECT_EQ(*p_.stato().banco_lavoro.blocca(), prima);
}

// Rows read from this board, another on the cable with backups of its own:
// the backups listed, shown and loaded are the rows' board's, and the other
// board's never become pending changes of these rows. With no rows, the
// board on the cable's.
TEST_F(Copie, TheBackupsAreThoseOfTheBoardTheRowsWereReadFrom) {
  const std::string kAltra = "BOARD02";
  app::Banco sua = banco_emulatore();
  // Every Program gets a name of its own, so a single slot of this board leaking into the other's
  // rows would be noticed.
  for (auto& [slot, p] : sua) p = prova::rinominato(p, "Two " + std::to_string(slot));
  adesso_ += 60;
  // Filed under the second board in the same library root, so only the choice of unit keeps the
  // two sets of backups apart.
  const std::string sua_copia =
      prova::fotografa_in(library::Libreria::crea(radice(), kAltra, ambiente_).value(), sua);
  porte_ = {{emu_->port_path(), kAltra}};
  *p_.stato().uid_scheda.blocca() = kAltra;
  // A pending change that the refused loads further down must leave in place.
  modifica_lavoro(9, prova::rinominato(emu_->slot(9), "Pending"));
  const app::Banco lavoro = *p_.stato().banco_lavoro.blocca();

  auto elenco = chiama("copie");
  ASSERT_TRUE(elenco.ok()) << elenco.error();
  ASSERT_EQ(elenco->size(), 2u);
  EXPECT_EQ((*elenco)[0]["id"], nuova_);
  // Still compared with the rows, so the count stays 2 although another board is on the cable.
  EXPECT_EQ((*elenco)[0]["diversi"], 2);
  EXPECT_EQ((*elenco)[1]["id"], vecchia_);
  auto dettaglio = chiama("copia_dettaglio", {{"id", nuova_}});
  ASSERT_TRUE(dettaglio.ok()) << dettaglio.error();
  EXPECT_EQ((*dettaglio)["righe"].size(), 2u);
  for (const char* cmd : {"copia_dettaglio", "carica_copia"}) {
    auto r = chiama(cmd, {{"id", sua_copia}});
    ASSERT_FALSE(r.ok()) << cmd;
    // The id exists, but in the other unit's folder; for these rows that is the same as no backup.
    EXPECT_EQ(r.error(), kNessunaCopia) << cmd;
  }
  EXPECT_EQ(*p_.stato().banco_lavoro.blocca(), lavoro);
  EXPECT_TRUE(p_.stato().storia.blocca()->undo.empty());
  ASSERT_TRUE(chiama("carica_copia", {{"id", nuova_}}).ok());
  // A load that is accepted replaces the pending rename in slot 9 too.
  EXPECT_EQ(*p_.stato().banco_lavoro.blocca(), banco_nuovo_);

  *p_.stato().banco_strumento.blocca() = {};
  auto senza_righe = chiama("copie");
  ASSERT_TRUE(senza_righe.ok()) << senza_righe.error();
  // Once the rows are gone the board in use decides, and it has one backup.
  ASSERT_EQ(senza_righe->size(), 1u);
  EXPECT_EQ((*senza_righe)[0]["id"], sua_copia);
}

// Three kinds of refusal: an unknown id, a backup with an object gone, and rows or a board that
// lead to no unit. The working bank must come through all of them unchanged.
TEST_F(Copie, UnknownOrDamagedBackupsAreRefusedAndChangeNothing) {
  const app::Banco prima = *p_.stato().banco_lavoro.blocca();
  for (const char* cmd : {"copia_dettaglio", "carica_copia"}) {
    auto r = chiama(cmd, {{"id", "2000-01-01_00-00-00"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no backup with that name");
  }
  // Damage the object of slot 3 of the newer backup.
  const library::Impronta chiave = library::impronta_di(core::identity_bytes(banco_nuovo_.at(3)));
  // Objects are filed under the hash of a Program's identity bytes, so the file of slot 3 can be
  // found from the Program itself and removed.
  std::filesystem::remove(library::percorso_oggetto(library::cartella_oggetti(libreria()), chiave));
  auto r = chiama("carica_copia", {{"id", nuova_}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("is missing"), std::string::npos) << r.error();
  // One missing object out of 500 refuses the whole load: no slot is changed and no undo step is
  // added.
  EXPECT_EQ(*p_.stato().banco_lavoro.blocca(), prima);
  EXPECT_TRUE(p_.stato().storia.blocca()->undo.empty());

  // No rows and no board known; rows of a board that reports no serial.
  *p_.stato().uid_scheda.blocca() = "";
  *p_.stato().banco_strumento.blocca() = {};
  auto unknown_unit = chiama("copie");
  ASSERT_FALSE(unknown_unit.ok());
  EXPECT_EQ(unknown_unit.error(), "read the instrument first, so we know which unit this is");
  *p_.stato().uid_scheda.blocca() = std::string(kUid);
  *p_.stato().banco_strumento.blocca() = banco_emulatore();
  *p_.stato().origine_strumento.blocca() = app::OrigineBanco{"", adesso_.load(), {}};
  // A board is in use again and has backups, yet the commands do not fall back on it: while there
  // are rows, their own origin decides.
  for (const char* cmd : {"copie", "copia_dettaglio", "carica_copia"}) {
    auto senza = chiama(cmd, {{"id", vecchia_}});
    ASSERT_FALSE(senza.ok()) << cmd;
    EXPECT_EQ(senza.error(), kRigheSenzaCopie) << cmd;
  }
  EXPECT_EQ(*p_.stato().banco_lavoro.blocca(), prima);
}

}  // namespace
}  // namespace ql::sessions
