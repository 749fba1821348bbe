// The plan a Set List write names is the plan it carries out: every list
// the write changes on the instrument is among the plan's changed lists,
// with the positions and name the plan gives, and a plan that no longer
// holds when the write begins (either side changed) is refused with the
// new one named, before anything is sent.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "library/liste.h"
#include "library/oggetti.h"
#include "setlists/impronta.h"
#include "setlists/ricerche.h"
#include "setlists/test/prova_liste.h"

namespace ql::setlists {
namespace {

using prova::argomenti_scrittura;
using prova::nomina;
using prova::ProvaListe;
using ql::prova::programma;
using ::testing::Contains;
using ::testing::Not;
using Json = nlohmann::json;
namespace tt = testing_trivo;

class PianoScritto : public ProvaListe {
 protected:
  void SetUp() override {
    ProvaListe::SetUp();
    banco_ = banco_emulatore();
    for (const auto& [slot, p] : banco_) {
      if (slot < 10) continue;
      if (!ha_nome(p)) {
        if (!vuoto_) vuoto_ = slot;
      } else if (nominati_.size() < 3) {
        nominati_.push_back(slot);
      }
    }
    ASSERT_TRUE(vuoto_.has_value());
    ASSERT_EQ(nominati_.size(), 3u);
  }

  uint16_t a() const { return nominati_[0]; }
  uint16_t b() const { return nominati_[1]; }
  uint16_t c() const { return nominati_[2]; }

  // The instrument's lists as read: list 3 plays a then b, list 6 begins
  // on an empty slot, list 9 plays a at position 5; every other position
  // was never set.
  void letti() {
    auto liste = tt::default_setlists();
    auto e3 = mai_impostate();
    e3[1] = a();
    e3[2] = b();
    tt::set_list_entries(liste, 3, e3);
    auto e6 = mai_impostate();
    e6[1] = *vuoto_;
    tt::set_list_entries(liste, 6, e6);
    auto e9 = mai_impostate();
    e9[5] = a();
    tt::set_list_entries(liste, 9, e9);
    sullo_strumento(liste);
    prepara_come_letto();
    ok("liste_dallo_strumento");
  }

  // Someone sets position `p` of list `n` on the instrument's panel.
  void sul_pannello(unsigned n, size_t p, uint16_t slot) {
    auto liste = sullo_strumento();
    auto e = tt::list_entries(liste, n);
    e[p] = slot;
    tt::set_list_entries(liste, n, e);
    sullo_strumento(liste);
  }

  // Which lists, positions and names differ between two of the
  // instrument's files.
  static std::map<unsigned, std::set<size_t>> differenze(const tt::Bytes& prima,
                                                         const tt::Bytes& dopo) {
    std::map<unsigned, std::set<size_t>> fuori;
    for (unsigned n = 1; n <= 9; ++n) {
      const auto e1 = tt::list_entries(prima, n);
      const auto e2 = tt::list_entries(dopo, n);
      for (size_t p = 1; p < e1.size(); ++p) {
        if (e1[p] != e2[p]) fuori[n].insert(p);
      }
      if (tt::list_name(prima, n) != tt::list_name(dopo, n)) fuori[n].insert(0);
    }
    return fuori;
  }

  // The same, as the plan names it: position numbers, 0 for the name.
  static std::map<unsigned, std::set<size_t>> nominate(const Json& piano) {
    std::map<unsigned, std::set<size_t>> fuori;
    for (const auto& c : piano["cambi"]) {
      auto& l = fuori[c["numero"].get<unsigned>()];
      for (const auto& v : c["voci"]) l.insert(v["slot"].get<size_t>());
      if (c["nome_cambia"].get<bool>()) l.insert(0);
    }
    return fuori;
  }

  app::Banco banco_;
  std::vector<uint16_t> nominati_;
  std::optional<uint16_t> vuoto_;
};

TEST_F(PianoScritto, TheWriteChangesExactlyWhatThePlanNames) {
  struct Caso {
    const char* nome;
    std::function<void()> dopo_la_lettura;
    std::map<unsigned, std::set<size_t>> atteso;  // list → positions, 0 the name
    std::map<unsigned, std::vector<std::string>> dal_pannello;
  } casi[] = {
      {"an edited list only",
       [&] {
         ok("lista_nome", {{"numero", 8}, {"nome", "Encore"}});
       },
       {{8, {0}}},
       {}},
      {"an untouched list whose sounds moved",
       [&] {
         ok("lista_nome", {{"numero", 8}, {"nome", "Encore"}});
         const core::Program pa = banco_.at(a());
         modifica_lavoro(a(), banco_.at(b()));
         modifica_lavoro(b(), pa);
       },
       {{3, {1, 2}}, {8, {0}}, {9, {5}}},
       {}},
      {"a panel change in an edited list",
       [&] {
         ok("lista_nome", {{"numero", 9}, {"nome", "Encore"}});
         sul_pannello(9, 5, c());
       },
       {{9, {0, 5}}},
       {{9, {"L9:05"}}}},
      // Without a record to compare with, what the panel changed is not
      // known: every edited list is named whole.
      {"an edited list, the instrument's fingerprint record missing",
       [&] {
         ok("lista_nome", {{"numero", 8}, {"nome", "Encore"}});
         std::filesystem::remove(file_unita(std::string(kFileImprontaStrumento)));
       },
       {{8, {0}}},
       {{8, {"L8"}}}},
      {"a panel change in an edited list, the instrument's fingerprint record missing",
       [&] {
         ok("lista_nome", {{"numero", 9}, {"nome", "Encore"}});
         sul_pannello(9, 5, c());
         std::filesystem::remove(file_unita(std::string(kFileImprontaStrumento)));
       },
       {{9, {0, 5}}},
       {{9, {"L9"}}}},
      {"a panel change in an edited list, the numbers record a list short",
       [&] {
         ok("lista_nome", {{"numero", 9}, {"nome", "Encore"}});
         sul_pannello(9, 5, c());
         // Eight lists, and a fingerprint that vouches for exactly them.
         std::string numeri = testo_unita(std::string(kFileNumeriStrumento));
         for (int righe = 0; righe < 2; ++righe) {
           numeri.pop_back();
           numeri.erase(numeri.rfind('\n') + 1);
         }
         std::ofstream(file_unita(std::string(kFileNumeriStrumento)), std::ios::binary) << numeri;
         std::ofstream(file_unita(std::string(kFileImprontaStrumento)), std::ios::binary)
             << library::impronta_esadecimale(library::impronta_di(std::string_view(numeri)));
       },
       {{9, {0, 5}}},
       {{9, {"L9"}}}},
      {"an entry on an empty slot with a rename",
       [&] {
         ok("lista_nome", {{"numero", 6}, {"nome", "Encore"}});
       },
       {{6, {0}}},
       {}},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    letti();
    caso.dopo_la_lettura();
    const Json piano = ok("liste_piano");
    EXPECT_EQ(nominate(piano), caso.atteso);
    std::map<unsigned, std::vector<std::string>> pannello;
    for (const auto& c : piano["cambi"]) {
      if (!c["dal_pannello"].empty())
        pannello[c["numero"].get<unsigned>()] = c["dal_pannello"].get<std::vector<std::string>>();
    }
    EXPECT_EQ(pannello, caso.dal_pannello);
    const tt::Bytes prima = sullo_strumento();
    const Json scritte = ok("liste_scrivi", argomenti_scrittura(piano));
    EXPECT_EQ(scritte["liste_scritte"], piano["cambi"].size());
    EXPECT_EQ(scritte["non_confermate"], nullptr);
    EXPECT_EQ(differenze(prima, sullo_strumento()), caso.atteso);
    EXPECT_EQ(ok("liste_da_scrivere"), Json::array());
  }
}

// The instrument's position on an empty slot is shown as it is there, and a
// write of the list's other positions or name keeps it; only a sound put
// there by the user moves it.
TEST_F(PianoScritto, AnEntryOnAnEmptySlotIsKeptAsTheInstrumentHoldsIt) {
  letti();
  const Json vista = ok("liste_leggi");
  EXPECT_EQ(vista["liste"][5]["voci"][0], nullptr);
  EXPECT_EQ(vista["liste"][5]["vuote"][0], *vuoto_);
  EXPECT_EQ(vista["liste"][5]["vuote"][1], nullptr);
  ok("lista_metti", {{"numero", 6}, {"indice", 1}, {"slot", {b()}}});
  ok("lista_nome", {{"numero", 6}, {"nome", "Encore"}});
  EXPECT_EQ(ok("liste_leggi")["liste"][5]["vuote"][0], *vuoto_);
  ok("liste_scrivi", argomenti_scrittura(ok("liste_piano")));
  auto e = tt::list_entries(sullo_strumento(), 6);
  EXPECT_EQ(e[1], *vuoto_);
  EXPECT_EQ(e[2], b());

  ok("lista_metti", {{"numero", 6}, {"indice", 0}, {"slot", {a()}}});
  ok("liste_scrivi", argomenti_scrittura(ok("liste_piano")));
  EXPECT_EQ(tt::list_entries(sullo_strumento(), 6)[1], a());
}

// Either side of a plan changing before its write is refused with the new
// plan named, and nothing is sent: the instrument's lists (a panel change
// while the Write sheet is open) or the library's (setlists.txt edited, or
// all nine lists renamed, without a new plan).
TEST_F(PianoScritto, APlanThatNoLongerHoldsIsRefusedBeforeAnythingIsSent) {
  const std::string strumento_cambiato =
      "The Set Lists on this Quiverel changed since the plan above was drawn up. Nothing was "
      "written. Look at it again.\nNow the write would change L9.";
  const std::string nostre_cambiate =
      "The Set Lists to be written changed since the plan above was drawn up: this library's "
      "lists were edited, or the Programs they follow moved. Nothing was written. Look at it "
      "again.\nNow the write would change ";
  struct Caso {
    const char* nome;
    std::function<void()> dopo_il_piano;
    std::string errore;
  } casi[] = {
      {"a panel change in the edited list", [&] { sul_pannello(9, 5, c()); }, strumento_cambiato},
      {"setlists.txt edited",
       [&] {
         auto unita = libreria();
         auto nostre = library::carica_liste(unita).value();
         nostre[1].nome = "Elsewhere";
         ASSERT_TRUE(library::salva_liste(nostre, unita).ok());
       },
       nostre_cambiate + "L2, L9."},
      {"all nine renamed",
       [&] {
         for (int n = 1; n <= 9; ++n) ok("lista_nome", {{"numero", n}, {"nome", "Renamed"}});
       },
       nostre_cambiate + "L1, L2, L3, L4, L5, L6, L7, L8, L9."},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    letti();
    ok("lista_nome", {{"numero", 9}, {"nome", "Encore"}});
    const Json piano = ok("liste_piano");
    caso.dopo_il_piano();
    const tt::Bytes prima = sullo_strumento();
    const std::string registro = testo_unita("setlists-strumento.txt");
    const size_t corse = trivo_.runs().size();
    auto r = chiama("liste_scrivi", argomenti_scrittura(piano));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), caso.errore);
    EXPECT_EQ(sullo_strumento(), prima);
    EXPECT_EQ(testo_unita("setlists-strumento.txt"), registro);
    std::vector<std::string> verbi;
    for (size_t k = corse; k < trivo_.runs().size(); ++k) verbi.push_back(trivo_.runs()[k][0]);
    EXPECT_THAT(verbi, Not(Contains("upload_all_setlists")));
  }
}

// The reading that keeps the lists with edits not yet written takes every
// other list from the instrument, and records all nine as the instrument
// holds them, so that only the kept ones stay to be written.
TEST_F(PianoScritto, AReadingKeepsOnlyTheListsItIsToldToKeep) {
  letti();
  ok("lista_nome", {{"numero", 8}, {"nome", "Mine"}});
  ok("lista_nome", {{"numero", 3}, {"nome", "Mine too"}});
  auto liste = sullo_strumento();
  nomina(liste, 8, "Theirs");
  nomina(liste, 2, "Panel");
  sullo_strumento(liste);
  const Json vista = ok("liste_dallo_strumento", {{"tieni", {8}}});
  EXPECT_EQ(vista["liste"][7]["nome"], "Mine");
  EXPECT_EQ(vista["liste"][2]["nome"], tt::list_name(liste, 3));
  EXPECT_EQ(vista["liste"][1]["nome"], "Panel");
  auto registrate = library::carica_liste_da(libreria(), library::kFileListeStrumento).value();
  EXPECT_EQ(registrate[7].nome, "Theirs");
  EXPECT_EQ(ok("liste_da_scrivere"), Json::array({8}));
  EXPECT_EQ(ok("liste_piano")["toccate_dal_pannello"], false);
}

}  // namespace
}  // namespace ql::setlists
