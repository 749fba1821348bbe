// One user of the instrument at a time, across the instrument commands of
// every subsystem as the program registers them: while one of them holds
// the instrument, stopped at a known point inside its run, every other is
// answered at once with its refusal and reaches neither the instrument,
// nor TRIVO, nor the network; when the first ends, however it ends, the
// instrument is free again.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "firmware/test/prova_firmware.h"
#include "firmware/scarica.h"
#include "library/oggetti.h"
#include "online/comandi.h"
#include "online/test/prova_aggiornamento.h"
#include "setlists/comandi.h"

namespace ql::main {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using ::testing::HasSubstr;

// Every command that talks to the instrument, with arguments it accepts.
const std::vector<std::pair<std::string, Json>>& comandi_dello_strumento() {
  static const std::vector<std::pair<std::string, Json>> c = {
      {"leggi", Json::object()},
      {"copia_adesso", Json::object()},
      {"sincronizza", {{"forza", false}}},
      {"leggi_curve", Json::object()},
      {"firmware_verifica", {{"fotografia", "2024-01-01_00-00-00"}}},
      {"firmware_riconnetti", Json::object()},
      {"firmware_spedisci", {{"percorso", "/nowhere/qv.bin"}}},
      {"firmware_liste", {{"fotografia", "2024-01-01_00-00-00"}}},
      {"programma_cambia", {{"slot", 7}}},
      {"programma_corrente", Json::object()},
      {"firmware_chiedi_versione", {{"rileggi", true}}},
      {"liste_dallo_strumento", Json::object()},
      {"liste_piano", Json::object()},
      {"liste_scrivi", {{"impronta", "x"}, {"impronta_piano", "y"}}},
      {"installa_aggiornamento", Json::object()},
  };
  return c;
}

std::string rifiuto_atteso(const std::string& comando, const std::string& titolare) {
  if (comando != "installa_aggiornamento") return std::string(app::kOccupato);
  return online::testo_strumento_occupato(titolare);
}

// Waits for `fatto` without asserting anything about time; false only when
// it never came within a limit far beyond any run here.
bool aspetta(const std::function<bool()>& fatto) {
  for (int i = 0; i < 30'000; ++i) {
    if (fatto()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return fatto();
}

class UnoAllaVolta : public firmware::prova::Firmware {
 protected:
  void SetUp() override {
    firmware::prova::Firmware::SetUp();
    setlists::DipendenzeListe liste;
    liste.servizi = servizi_;
    setlists::registra_comandi(p_.tabella(), liste);

    online::DipendenzeOnline online;
    online.servizi = servizi_;
    online.fiducia = online::FiduciaAggiornamento{{"https://updates.test/latest.json"},
                                                  chiave_.pubblica_base64()};
    // Nothing may ever replace a folder here.
    online.programma_in_uso = [] { return std::filesystem::path(); };
    online.rete =
        [this](const online::RichiestaHttp& r) -> Result<online::RispostaHttp, online::ErroreHttp> {
      std::unique_lock l(rete_mutex_);
      richieste_rete_.push_back(r.indirizzo);
      rete_cv_.notify_all();
      rete_cv_.wait(l, [this] { return !rete_ferma_; });
      return fail(online::ErroreHttp{false, false, 0, "no network in this test"});
    };
    online::registra_comandi(p_.tabella(), online);

    conosci_scheda();
    *p_.stato().versione_scheda.blocca() = app::VersioneScheda::nota("1.2.0");
  }

  void TearDown() override {
    standin_.release();
    ferma_rete(false);
    p_.app().lascia();
    firmware::prova::Firmware::TearDown();
  }

  void ferma_rete(bool si) {
    std::lock_guard l(rete_mutex_);
    rete_ferma_ = si;
    rete_cv_.notify_all();
  }
  std::size_t richieste_rete() {
    std::lock_guard l(rete_mutex_);
    return richieste_rete_.size();
  }

  // Sends every instrument command while `titolare` holds the instrument.
  void tutti_rifiutati(const std::string& titolare) {
    const auto richieste = emu_->requests_seen();
    const auto corse = standin_.runs().size();
    const auto rete = richieste_rete();
    const app::VersioneScheda versione = *p_.stato().versione_scheda.blocca();
    for (const auto& [nome, argomenti] : comandi_dello_strumento()) {
      auto r = p_.avvia(nome, argomenti);
      ASSERT_EQ(r.wait_for(0s), std::future_status::ready) << nome << " during " << titolare;
      auto esito = r.get();
      ASSERT_FALSE(esito.ok()) << nome << " during " << titolare;
      EXPECT_EQ(esito.error(), rifiuto_atteso(nome, titolare)) << nome << " during " << titolare;
    }
    EXPECT_EQ(emu_->requests_seen(), richieste) << titolare;
    EXPECT_EQ(standin_.runs().size(), corse) << titolare;
    EXPECT_EQ(richieste_rete(), rete) << titolare;
    EXPECT_EQ(*p_.stato().versione_scheda.blocca(), versione) << titolare;
    EXPECT_EQ(p_.stato().uso_strumento.titolare(), titolare);
  }

  Json ok(const std::string& nome, Json argomenti = Json::object()) {
    auto r = chiama(nome, std::move(argomenti));
    EXPECT_TRUE(r.ok()) << nome << ": " << r.error();
    return r.ok() ? *r : Json();
  }

  online::prova::ChiaveDiProva chiave_;
  std::mutex rete_mutex_;
  std::condition_variable rete_cv_;
  std::vector<std::string> richieste_rete_;
  bool rete_ferma_ = false;
};

TEST_F(UnoAllaVolta, TheInstrumentIsFreeAgainHoweverACommandEnds) {
  struct Caso {
    const char* come;
    std::function<void()> arma;
    const char* comando;
    std::optional<std::string> errore;  // none: the command succeeds
  };
  const std::vector<Caso> casi = {
      {"success", [] {}, "leggi", std::nullopt},
      {"TRIVO's failure", [this] { standin_.set_faults("two_quiverels"); }, "programma_corrente",
       "There is not exactly one Quiverel among the ports."},
      {"time-out", [this] { emu_->go_silent_after(0); }, "leggi", "the instrument did not answer"},
      {"error",
       [this] {
         std::lock_guard lock(mutex_);
         emulatore_collegato_ = false;
       },
       "leggi", std::string(app::kNessunoStrumento)},
  };
  for (const Caso& c : casi) {
    c.arma();
    auto r = chiama(c.comando);
    if (c.errore) {
      ASSERT_FALSE(r.ok()) << c.come;
      EXPECT_THAT(r.error(), HasSubstr(*c.errore)) << c.come;
    } else {
      EXPECT_TRUE(r.ok()) << c.come << ": " << r.error();
    }
    EXPECT_EQ(p_.stato().uso_strumento.titolare(), std::nullopt) << c.come;
  }
}

class Coppie;

// The first command of a pair: how the test gets it ready (answering its
// arguments), holds it inside its run and lets it go, and what it answers
// in the end.
struct Primo {
  std::string nome;
  std::function<Json(Coppie&)> prepara;
  std::function<void(Coppie&)> trattieni;
  std::function<bool(Coppie&)> trattenuto;
  std::function<void(Coppie&)> lascia;
  std::function<void(const Result<Json, std::string>&)> verifica;
};

void PrintTo(const Primo& primo, std::ostream* os) { *os << primo.nome; }

class Coppie : public UnoAllaVolta, public ::testing::WithParamInterface<Primo> {
 public:
  // What the table below does with the fixture.
  void leggi_ora() { ok("leggi"); }
  void cambia_nome_nel_lavoro(std::uint16_t slot, const std::string& nome) {
    auto lavoro = p_.stato().banco_lavoro.blocca();
    core::Program p = lavoro->at(slot);
    ASSERT_TRUE(core::set_name(p, nome).ok());
    lavoro->insert_or_assign(slot, p);
  }
  // The fingerprint of the Programs plan the write sheet would show.
  Json impronta_del_piano() { return ok("prepara_sync")["impronta"]; }
  // The arguments of a write of the plan the page would have shown.
  Json argomenti_di_un_piano() {
    ok("liste_dallo_strumento");
    ok("lista_nome", {{"numero", 2}, {"nome", "Encore"}});
    const Json piano = ok("liste_piano");
    return Json{{"impronta", piano["impronta"]}, {"impronta_piano", piano["impronta_piano"]}};
  }
  // A firmware image downloaded for this unit, the board waiting in update mode.
  std::string immagine_pronta() {
    const std::filesystem::path p = unita_dir() / "firmware" / "qv.bin";
    const std::string byte = firmware::prova::immagine({{0x08020000, 640}});
    firmware::prova::scrivi_file(p, byte);
    firmware::prova::scrivi_file(firmware::file_impronta(p),
                                 library::impronta_esadecimale(library::impronta_di(byte)));
    standin_.set_next_version("1.3.0");
    entra_in_aggiornamento();
    return p.string();
  }
  void trattieni_all_evento(const std::string& evento) { p_.app().trattieni(evento); }
  bool trattenuto_all_evento() { return p_.app().attendi_trattenuto(60s); }
  void lascia_l_evento() { p_.app().lascia(); }
  void trattieni_trivo(const std::string& verbo) { standin_.set_faults("hold=" + verbo); }
  bool trivo_trattenuto() {
    return aspetta([this] { return standin_.held(); });
  }
  void lascia_trivo() { standin_.release(); }
  void trattieni_rete() { ferma_rete(true); }
  bool rete_trattenuta() {
    return aspetta([this] { return richieste_rete() > 0; });
  }
  void lascia_rete() { ferma_rete(false); }
};

std::function<void(const Result<Json, std::string>&)> riesce_con(const char* chiave, Json valore) {
  return [chiave, valore](const Result<Json, std::string>& r) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)[chiave], valore);
  };
}

// Held at the progress event after its first slot (the engine's link).
Primo per_evento(std::string nome, std::function<Json(Coppie&)> prepara,
                 std::function<void(const Result<Json, std::string>&)> verifica) {
  return Primo{std::move(nome),
               std::move(prepara),
               [](Coppie& f) { f.trattieni_all_evento("avanzamento"); },
               [](Coppie& f) { return f.trattenuto_all_evento(); },
               [](Coppie& f) { f.lascia_l_evento(); },
               std::move(verifica)};
}

// Held by TRIVO once it has opened the port for `verbo`.
Primo per_trivo(std::string nome, std::string verbo, std::function<Json(Coppie&)> prepara,
                std::function<void(const Result<Json, std::string>&)> verifica) {
  return Primo{std::move(nome),
               std::move(prepara),
               [verbo](Coppie& f) { f.trattieni_trivo(verbo); },
               [](Coppie& f) { return f.trivo_trattenuto(); },
               [](Coppie& f) { f.lascia_trivo(); },
               std::move(verifica)};
}

std::vector<Primo> primi() {
  return {
      per_evento(
          "leggi", [](Coppie&) { return Json::object(); },
          [](const Result<Json, std::string>& r) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ((*r)["righe"].size(), 500u);
          }),
      per_evento(
          "sincronizza",
          [](Coppie& f) {
            f.leggi_ora();
            f.cambia_nome_nel_lavoro(12, "Renamed");
            return Json{{"forza", false}, {"impronta", f.impronta_del_piano()}};
          },
          riesce_con("scritte", 1)),
      per_trivo(
          "liste_scrivi", "upload_all_setlists",
          [](Coppie& f) {
            f.leggi_ora();
            return f.argomenti_di_un_piano();
          },
          riesce_con("liste_scritte", 1)),
      per_trivo(
          "firmware_spedisci", "upgrade_fw",
          [](Coppie& f) {
            return Json{{"percorso", f.immagine_pronta()}};
          },
          [](const Result<Json, std::string>& r) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, 100);
          }),
      // Held while it asks for the release, before any download.
      Primo{"installa_aggiornamento", [](Coppie&) { return Json::object(); },
            [](Coppie& f) { f.trattieni_rete(); }, [](Coppie& f) { return f.rete_trattenuta(); },
            [](Coppie& f) { f.lascia_rete(); },
            [](const Result<Json, std::string>& r) {
              ASSERT_FALSE(r.ok());
              EXPECT_THAT(r.error(), HasSubstr("no network in this test"));
            }},
  };
}

TEST_P(Coppie, WhileOneHasTheInstrumentEveryOtherIsRefusedAtOnceAndSendsNothing) {
  const Primo& primo = GetParam();
  const Json argomenti = primo.prepara(*this);
  primo.trattieni(*this);
  auto r = p_.avvia(primo.nome, argomenti);
  ASSERT_TRUE(primo.trattenuto(*this));
  tutti_rifiutati(primo.nome);
  primo.lascia(*this);
  primo.verifica(r.get());
  EXPECT_EQ(p_.stato().uso_strumento.titolare(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Strumento, Coppie, ::testing::ValuesIn(primi()),
                         [](const ::testing::TestParamInfo<Primo>& i) { return i.param.nome; });

}  // namespace
}  // namespace ql::main
