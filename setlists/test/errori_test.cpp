// The Set List commands when the disk, TRIVO or the instrument fails them:
// the user's text, what is left of the unit's three Set List records, the
// work file and the serial link.
#include <cerrno>
#include <functional>
#include <optional>

#include "library/liste.h"
#include "setlists/impronta.h"
#include "setlists/test/prova_liste.h"
#include "setlists/ricerche.h"
#include "testing/supporto/disco_rifiuta.h"
#include "trivo/verbi.h"
#include "working/presenza.h"

namespace ql::setlists {
namespace {

using library::Operazione;
using prova::argomenti_scrittura;
using prova::descritte;
using prova::nomina;
using prova::ProvaListe;
using ql::prova::programma;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Json = nlohmann::json;
namespace tt = testing_trivo;

const std::string kErroreDisco = library::errore_io(EIO).text();

// The unit's disk goes through a DiscoRifiuta while `rifiuta` picks faults.
class ErroriListe : public ProvaListe {
 protected:
  void SetUp() override {
    ProvaListe::SetUp();
    reale_ = ambiente_.disco;
  }
  void TearDown() override {
    ambiente_.disco = reale_;
    ProvaListe::TearDown();
  }

  void rifiuta(library::DiscoRifiuta::Scelta scelta) {
    ambiente_.disco = reale_;
    guasto_.emplace(*reale_, std::move(scelta));
    ambiente_.disco = &*guasto_;
  }
  void nessun_guasto() { ambiente_.disco = reale_; }

  // The three Set List records of the unit ("" for a missing one).
  std::vector<std::string> record() const {
    return {testo_unita("setlists.txt"), testo_unita("setlists-strumento.txt"),
            testo_unita("setlists-strumento.sha")};
  }
  bool link_aperto() { return *p_.stato().collegamento.blocca() != nullptr; }
  void apri_link() {
    ASSERT_TRUE(working::collega_se_serve(p_.stato(), servizi_.porte).ok());
    ASSERT_TRUE(link_aperto());
  }
  std::vector<std::string> verbi() const {
    std::vector<std::string> out;
    for (const auto& r : trivo_.runs()) out.push_back(r.empty() ? "" : r[0]);
    return out;
  }
  // Named Programs of the working bank above slot 9, lowest first.
  std::vector<uint16_t> nominati() {
    std::vector<uint16_t> out;
    for (const auto& [slot, p] : *p_.stato().banco_lavoro.blocca()) {
      if (slot >= 10 && ha_nome(p)) out.push_back(slot);
    }
    return out;
  }

  library::Disco* reale_ = nullptr;
  std::optional<library::DiscoRifiuta> guasto_;
};

// setlists.txt is written first, then setlists-strumento.txt, then the
// fingerprint; a failure leaves every record after it as it was, and
// nothing is ever half-written.
TEST_F(ErroriListe, AReadingThatCannotWriteARecordStopsThere) {
  prepara_come_letto();
  struct Caso {
    Operazione operazione;
    const char* file;
    bool risponde;  // the failure is not the user's concern
    int nuovi;      // how many of the three records now hold the new lists
  } casi[] = {
      {Operazione::Apri, "setlists.txt", false, 0},
      {Operazione::Scrivi, "setlists.txt", false, 0},
      {Operazione::Rinomina, "setlists.txt", false, 0},
      {Operazione::Scrivi, "setlists-strumento.txt", false, 1},
      {Operazione::Rinomina, "setlists-strumento.txt", false, 1},
      {Operazione::Scrivi, "setlists-strumento.sha", true, 2},
      {Operazione::Rinomina, "setlists-strumento.sha", true, 2},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(static_cast<int>(c.operazione)));
    nessun_guasto();
    sullo_strumento(tt::default_setlists());
    ok("liste_dallo_strumento");
    const auto prima = record();
    auto cambiate = tt::default_setlists();
    nomina(cambiate, 1, "Changed");
    sullo_strumento(cambiate);
    apri_link();

    rifiuta(library::rifiuta_su(c.operazione, c.file));
    auto r = chiama("liste_dallo_strumento");
    if (c.risponde) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ((*r)["liste"][0]["nome"], "Changed");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), kErroreDisco);
    }
    EXPECT_EQ(guasto_->rifiutate(), 1u);
    const auto dopo = record();
    for (int k = 0; k < 3; ++k) {
      if (k < c.nuovi) {
        EXPECT_NE(dopo[k], prima[k]) << k;
      } else {
        EXPECT_EQ(dopo[k], prima[k]) << k;
      }
    }
    if (c.nuovi > 0) {
      EXPECT_EQ(library::leggi_liste(dopo[0])[0].nome, "Changed");
    }
    if (c.nuovi > 1) {
      EXPECT_EQ(dopo[1], dopo[0]);
    }
    EXPECT_THAT(in_setlists(), IsEmpty());
    EXPECT_FALSE(link_aperto());  // TRIVO had the port
  }
}

// Refusals that come before TRIVO leave the link as it was; once TRIVO has
// been handed the port, the link stays closed whatever follows.
TEST_F(ErroriListe, TheLinkIsLeftAsItWasUntilTrivoHasThePort) {
  prepara_come_letto();
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    std::string errore;
    bool aperto_dopo;
  } casi[] = {
      {"version not asked",
       [&] { *p_.stato().versione_scheda.blocca() = app::VersioneScheda::non_chiesta(); },
       std::string(kVersioneNonChiesta), true},
      {"version too old",
       [&] { *p_.stato().versione_scheda.blocca() = app::VersioneScheda::nessuna(); },
       std::string(kFirmwareVecchio), true},
      {"no trivo", [&] { p_.app().imposta_cartella_risorse(trivo_.work()); },
       std::string(kTrivoAssente), true},
      {"no unit", [&] { *p_.stato().uid_scheda.blocca() = ""; },
       "read the instrument first, so we know which unit this is", true},
      {"no setlists folder",
       [&] { rifiuta(library::rifiuta_su(Operazione::CreaCartelle, "setlists")); }, kErroreDisco,
       true},
      {"download fails", [&] { trivo_.set_faults("short_file=10"); },
       "the Set List file came out 10 bytes instead of 2000: not kept", false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    nessun_guasto();
    trivo_.set_faults("");
    p_.app().imposta_cartella_risorse(trivo_.root());
    *p_.stato().versione_scheda.blocca() = app::VersioneScheda::nota("1.2.0");
    *p_.stato().uid_scheda.blocca() = std::string(kUid);
    apri_link();
    c.prepara();
    auto r = chiama("liste_dallo_strumento");
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith(c.errore));
    EXPECT_EQ(link_aperto(), c.aperto_dopo);
    EXPECT_FALSE(esiste("setlists.txt"));
    EXPECT_THAT(in_setlists(), IsEmpty());
  }
  EXPECT_EQ(trivo_.runs().size(), 1u);  // only the failed download
}

TEST_F(ErroriListe, AnEmptyWorkingBankKeepsTheNamesAndNoEntry) {
  lavoro({});
  auto liste = tt::default_setlists();
  nomina(liste, 4, "Gig");
  sullo_strumento(liste);
  auto v = ok("liste_dallo_strumento");
  ASSERT_EQ(v["liste"].size(), 9u);
  for (unsigned k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    const Json& l = v["liste"][k];
    EXPECT_EQ(l["nome"], k == 3 ? "Gig" : "Set List " + std::to_string(k + 1));
    EXPECT_EQ(l["quante"], 0);
    EXPECT_EQ(l["prima_libera"], 0);
    EXPECT_EQ(l["voci"], Json(std::vector<Json>(99, nullptr)));
  }
  EXPECT_EQ(testo_unita("setlists-strumento.txt"), testo_unita("setlists.txt"));
  EXPECT_EQ(testo_unita("setlists-strumento.sha"), impronta_liste(descritte(liste)));
}

// Every editing command writes setlists.txt whole or not at all.
TEST_F(ErroriListe, AnEditThatCannotBeSavedLeavesSetlistsTxtAsItWas) {
  app::Banco banco;
  banco.insert_or_assign(2, programma("Pad", 102, 1ull << 5));
  banco.insert_or_assign(3, programma("Bass", 103, 1ull << 5));
  lavoro(banco);
  ok("lista_metti", {{"numero", 1}, {"indice", 0}, {"slot", {2, 3}}});
  const std::string prima = testo_unita("setlists.txt");
  const std::pair<const char*, Json> casi[] = {
      {"lista_nome", {{"numero", 1}, {"nome", "Live"}}},
      {"lista_metti", {{"numero", 1}, {"indice", 5}, {"slot", {3}}}},
      {"lista_muovi", {{"numero", 1}, {"da", 0}, {"a", 7}}},
      {"lista_togli", {{"numero", 1}, {"indice", 1}}},
      {"lista_da_tag", {{"numero", 2}, {"bit", 5}}},
      {"lista_aggiungi", {{"numero", 1}, {"slot", 2}}},
  };
  for (Operazione o :
       {Operazione::Apri, Operazione::Scrivi, Operazione::Forza, Operazione::Rinomina}) {
    for (const auto& [comando, args] : casi) {
      SCOPED_TRACE(std::string(comando) + " " + std::to_string(static_cast<int>(o)));
      rifiuta(library::rifiuta_su(o, "setlists.txt"));
      auto r = chiama(comando, args);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), kErroreDisco);
      EXPECT_EQ(testo_unita("setlists.txt"), prima);
    }
  }
  nessun_guasto();
  ok("lista_nome", {{"numero", 1}, {"nome", "Live"}});
  EXPECT_NE(testo_unita("setlists.txt"), prima);
}

// The write after a reading in which list 2 was renamed and list 3 given
// two sounds: two changed lists, the second with new numbers.
class ScritturaListe : public ErroriListe {
 protected:
  void SetUp() override {
    ErroriListe::SetUp();
    prepara_come_letto();
    ok("liste_dallo_strumento");
    const auto n = nominati();
    ASSERT_GE(n.size(), 2u);
    a_ = n[0];
    b_ = n[1];
  }

  // The edits, the write's arguments from the plan, and the records and
  // instrument as they stand before the write.
  Json prepara() {
    ok("lista_nome", {{"numero", 2}, {"nome", "Encore"}});
    ok("lista_metti", {{"numero", 3}, {"indice", 0}, {"slot", {a_, b_}}});
    auto piano = ok("liste_piano");
    EXPECT_EQ(piano["cambi"].size(), 2u);
    record_ = record();
    strumento_ = sullo_strumento();
    return Json{{"impronta", piano["impronta"]}, {"impronta_piano", piano["impronta_piano"]}};
  }

  uint16_t a_ = 0, b_ = 0;
  std::vector<std::string> record_;
  tt::Bytes strumento_;
};

// After a failure the record still names the lists of the last reading, so
// both stay among the lists to write.
TEST_F(ScritturaListe, AFailureAfterTheUploadRecordsNothing) {
  struct Caso {
    const char* nome;
    const char* guasto_trivo;
    std::optional<Operazione> guasto_disco;
    std::string errore;
  } casi[] = {
      {"record cannot be written", "", Operazione::Scrivi, kErroreDisco},
      {"record cannot replace the old one", "", Operazione::Rinomina, kErroreDisco},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const Json impronta = prepara();
    trivo_.set_faults(c.guasto_trivo);
    if (c.guasto_disco) rifiuta(library::rifiuta_su(*c.guasto_disco, "setlists-strumento.txt"));
    auto r = chiama("liste_scrivi", impronta);
    nessun_guasto();
    trivo_.set_faults("");
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith(c.errore));
    EXPECT_EQ(record(), record_);
    // The instrument holds what was sent.
    const auto ora = sullo_strumento();
    EXPECT_EQ(tt::list_name(ora, 2), "Encore");
    EXPECT_EQ(tt::list_entries(ora, 3)[1], a_);
    EXPECT_EQ(tt::list_entries(ora, 3)[2], b_);
    EXPECT_THAT(in_setlists(), IsEmpty());
    EXPECT_EQ(ok("liste_da_scrivere"), Json::array({2, 3}));
    auto dopo = ok("liste_piano");
    EXPECT_EQ(dopo["toccate_dal_pannello"], true);
    EXPECT_EQ(dopo["cambi"], Json::array());
    // Back to the lists of the last reading for the next case.
    sullo_strumento(strumento_);
  }
}

// The lists went: a read-back that fails afterwards leaves them sent and
// not confirmed, with TRIVO's own reason, never a firmware too old for a
// board known to run 1.2.0. The record stays, so the next plan measures the
// instrument afresh, and a write with nothing left to send records it.
TEST_F(ScritturaListe, AReadBackThatFailsAfterTheUploadIsSentNotConfirmed) {
  const Json argomenti = prepara();
  trivo_.set_faults("download_fails_after_upload");
  auto r = chiama("liste_scrivi", argomenti);
  trivo_.set_faults("");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["liste_scritte"], 2);
  EXPECT_EQ((*r)["voci_scritte"], 2);
  EXPECT_EQ((*r)["nomi_scritti"], 1);
  const std::string perche = (*r)["non_confermate"];
  EXPECT_THAT(perche, StartsWith("They were sent, but could not be read back to check them: TRIVO "
                                 "opened the port but did not finish. It printed:\n"));
  EXPECT_THAT(perche, ::testing::HasSubstr("\nTimed out waiting for the instrument.\n"));
  EXPECT_THAT(perche,
              ::testing::EndsWith("\nCheck them on the instrument, or read them again with Read."));
  EXPECT_THAT(perche, Not(::testing::HasSubstr("older than")));
  EXPECT_EQ(record(), record_);
  const auto ora = sullo_strumento();
  EXPECT_EQ(tt::list_name(ora, 2), "Encore");
  EXPECT_THAT(in_setlists(), IsEmpty());

  EXPECT_EQ(ok("liste_da_scrivere"), Json::array({2, 3}));
  auto dopo = ok("liste_piano");
  EXPECT_EQ(dopo["toccate_dal_pannello"], true);
  EXPECT_EQ(dopo["cambi"], Json::array());
  ok("liste_scrivi", argomenti_scrittura(dopo));
  EXPECT_EQ(ok("liste_da_scrivere"), Json::array());
  EXPECT_EQ(ok("liste_piano")["toccate_dal_pannello"], false);
}

// An unknown or truly older version keeps the firmware reading of a run
// that opened the port and failed; a known newer one gives TRIVO's reason.
TEST(VersioneFirmware, OnlyAVersionOlderThan115IsTooOld) {
  struct Caso {
    const char* versione;
    bool vecchio;
  } casi[] = {{"1.1.4", true},  {"1.0.9", true},  {"0.9", true},
              {"1.1.5", false}, {"1.2.0", false}, {"1.1.10", false},
              {" 2.0 ", false}, {"beta", false},  {"", false}};
  for (const auto& c : casi) {
    EXPECT_EQ(trivo::firmware_troppo_vecchio(c.versione), c.vecchio) << c.versione;
  }
}

TEST_F(ScritturaListe, TheSecondListsReplacementFailingSendsNothing) {
  const Json impronta = prepara();
  const size_t corse = trivo_.runs().size();
  trivo_.set_faults("replace_fails=3");
  auto r = chiama("liste_scrivi", impronta);
  ASSERT_FALSE(r.ok());
  // The verb checks its edit on the file and says what it found there.
  EXPECT_THAT(r.error(), StartsWith("Set List 3 did not take: "));
  const auto tutti = verbi();
  const std::vector<std::string> dopo(tutti.begin() + static_cast<std::ptrdiff_t>(corse),
                                      tutti.end());
  EXPECT_THAT(dopo, Contains("rename_setlist"));
  EXPECT_THAT(dopo, Contains("replace_setlist"));
  EXPECT_THAT(dopo, Not(Contains("upload_all_setlists")));
  EXPECT_EQ(record(), record_);
  EXPECT_EQ(sullo_strumento(), strumento_);
  EXPECT_THAT(in_setlists(), IsEmpty());
}

// A name that comes back different is refused as TRIVO described it; one
// that differs only by blanks at its ends or by characters outside ASCII
// is the same name.
TEST_F(ScritturaListe, ANameIsComparedCleaned) {
  struct Caso {
    std::string tenuto;
    std::optional<std::string> errore;
  } casi[] = {
      {"Encores",
       "Set List 2 came back named \xE2\x80\x9C"
       "Encores\xE2\x80\x9D instead of \xE2\x80\x9C"
       "Encore\xE2\x80\x9D."},
      {"Enc\xC3\xB6re",
       "Set List 2 came back named \xE2\x80\x9C"
       "Enc\xC3\xB6re\xE2\x80\x9D instead of \xE2\x80\x9C"
       "Encore\xE2\x80\x9D."},
      {" Encore \xC3\xA9\x01", std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.tenuto);
    const Json impronta = prepara();
    trivo_.set_faults("upload_renames=2:" + c.tenuto);
    auto r = chiama("liste_scrivi", impronta);
    trivo_.set_faults("");
    EXPECT_EQ(tt::list_name(sullo_strumento(), 2), c.tenuto);
    if (c.errore) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.errore);
      EXPECT_EQ(record(), record_);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, (Json{{"liste_scritte", 2},
                          {"voci_scritte", 2},
                          {"nomi_scritti", 1},
                          {"ferme", Json::array()},
                          {"non_confermate", nullptr}}));
      EXPECT_EQ(testo_unita("setlists-strumento.txt"), testo_unita("setlists.txt"));
      EXPECT_EQ(testo_unita("setlists-strumento.sha"),
                impronta_liste(descritte(sullo_strumento())));
      EXPECT_EQ(ok("liste_da_scrivere"), Json::array());
    }
    EXPECT_THAT(in_setlists(), IsEmpty());
    sullo_strumento(strumento_);
  }
}

// Someone set on the instrument's panel what the library now holds: there
// is nothing to send, and the record and fingerprint catch up with the
// instrument, except for a stopped list, which keeps its old record.
TEST_F(ScritturaListe, NothingToSendStillRecordsWhatTheInstrumentHolds) {
  auto liste = sullo_strumento();
  nomina(liste, 2, "Encore");
  sullo_strumento(liste);
  ok("lista_nome", {{"numero", 2}, {"nome", "Encore"}});
  auto unita = libreria();
  auto nostre = library::carica_liste(unita).value();
  nostre[4].voci[0] = library::VoceLista{"Nowhere", impronta_del_suono(programma("Nowhere", 99))};
  ASSERT_TRUE(library::salva_liste(nostre, unita).ok());
  const auto record_prima = library::carica_liste_da(unita, library::kFileListeStrumento).value();

  auto piano = ok("liste_piano");
  EXPECT_EQ(piano["toccate_dal_pannello"], true);
  EXPECT_EQ(piano["cambi"], Json::array());
  const size_t corse = trivo_.runs().size();
  auto r = ok("liste_scrivi", argomenti_scrittura(piano));
  EXPECT_EQ(r, (Json{{"liste_scritte", 0},
                     {"voci_scritte", 0},
                     {"nomi_scritti", 0},
                     {"ferme", {5}},
                     {"non_confermate", nullptr}}));
  EXPECT_EQ(trivo_.runs().size(), corse + 10);  // the plan's download and descriptions alone

  const auto registrate = library::carica_liste_da(unita, library::kFileListeStrumento).value();
  const auto ora = library::carica_liste(unita).value();
  for (size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(registrate[k], k == 4 ? record_prima[k] : ora[k]) << k;
  }
  EXPECT_EQ(testo_unita("setlists-strumento.sha"), impronta_liste(descritte(sullo_strumento())));
  EXPECT_EQ(ok("liste_da_scrivere"), Json::array({5}));
  EXPECT_EQ(ok("liste_piano")["toccate_dal_pannello"], false);
  EXPECT_THAT(in_setlists(), IsEmpty());
}

// Lists planned while one board was on the cable are not written onto
// another that took its place, whether the page has seen the other board
// yet or not; with the first board back they go.
TEST_F(ScritturaListe, ListsPlannedOnOneBoardAreNotWrittenOntoAnother) {
  const Json impronta = prepara();
  const size_t corse = trivo_.runs().size();
  porte_ = {{emu_->port_path(), std::string("BOARD02")}};
  // Two boards of one name, told apart by their serials' ends.
  const std::string rifiuto =
      "These Set Lists were planned on the Programs of \u201cQuiverel\u201d (\u2026RD01); the "
      "Quiverel on the cable is \u201cQuiverel\u201d (\u2026RD02). Plug \u201cQuiverel\u201d "
      "(\u2026RD01) back in to write them, or read this one. Nothing was written.";
  for (const char* vista : {"BOARD01", "BOARD02"}) {
    SCOPED_TRACE(vista);
    *p_.stato().uid_scheda.blocca() = vista;
    auto r = chiama("liste_scrivi", impronta);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), rifiuto);
    EXPECT_EQ(trivo_.runs().size(), corse);
    EXPECT_EQ(sullo_strumento(), strumento_);
    EXPECT_EQ(record(), record_);
  }
  porte_ = {{emu_->port_path(), std::string(kUid)}};
  *p_.stato().uid_scheda.blocca() = std::string(kUid);
  auto r = ok("liste_scrivi", impronta);
  EXPECT_EQ(r["liste_scritte"], 2);
  EXPECT_EQ(tt::list_name(sullo_strumento(), 2), "Encore");
}

// A plan drawn up before the other board took the first one's place for
// good (its own rows shown): the refusal names the boards, not a change of
// the lists or of the Programs they follow.
TEST_F(ScritturaListe, APlanFromBeforeABoardSwapIsRefusedForTheBoard) {
  const Json impronta = prepara();
  const size_t corse = trivo_.runs().size();
  porte_ = {{emu_->port_path(), std::string("BOARD02")}};
  *p_.stato().uid_scheda.blocca() = "BOARD02";
  *p_.stato().origine_strumento.blocca() = app::OrigineBanco{"BOARD02", 0, {}};
  auto r = chiama("liste_scrivi", impronta);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "These Set Lists were planned on the Programs of \u201cQuiverel\u201d (\u2026RD01); "
            "the Quiverel on the cable is \u201cQuiverel\u201d (\u2026RD02). Plug "
            "\u201cQuiverel\u201d (\u2026RD01) back in to write them, or read this one. Nothing "
            "was written.");
  EXPECT_EQ(trivo_.runs().size(), corse);
  EXPECT_EQ(sullo_strumento(), strumento_);
  EXPECT_EQ(record(), record_);
}

}  // namespace
}  // namespace ql::setlists
