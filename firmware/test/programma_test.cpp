#include "firmware/programma.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/test/prova_comandi.h"
#include "library/ambiente.h"
#include "sessions/comandi.h"
#include "testing/supporto/cartella_temporanea.h"
#include "testing/emulator/emulator.h"
#include "testing/supporto/porte.h"
#include "testing/trivo/standin.h"
#include "trivo/tappa.h"
#include "working/presenza.h"

namespace ql::firmware {
namespace {

using namespace std::chrono_literals;
using app::VersioneScheda;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing_trivo::StandinFolder;
using Json = nlohmann::json;

platform::SerialPortInfo porta(std::string nome, std::optional<std::string> seriale) {
  return ql::prova::porta_usb(std::move(nome), std::move(seriale));
}

class Programma : public ::testing::Test {
 protected:
  void SetUp() override {
    auto emu = ql::testing::Emulator::start();
    ASSERT_TRUE(emu.ok()) << emu.error();
    emu_ = std::move(*emu);
    p_.app().imposta_cartella_risorse(s_.root());
    registra(porte_di("ABC123"));
    auto link = device::InstrumentLink::open({emu_->port_path(), std::nullopt});
    ASSERT_TRUE(link.ok()) << link.error().text();
    *p_.stato().collegamento.blocca() = std::make_unique<device::InstrumentLink>(std::move(*link));
  }
  void TearDown() override {
    // A run the watchdog gave up on ends by its own limit; let it, so that
    // no tool outlives the test and no share of the lease outlives Stato.
    s_.release();
    for (;;) {
      auto turno = trivo::prova_turno_trivo();
      if (turno.owns_lock()) break;
      std::this_thread::sleep_for(10ms);
    }
    attendi_strumento_libero();
  }

  void attendi_strumento_libero() {
    while (p_.stato().uso_strumento.titolare()) std::this_thread::sleep_for(10ms);
  }

  static device::PortLister porte_di(std::optional<std::string> seriale) {
    return ql::prova::elenco_fisso({porta("/dev/ttyACM0", seriale)});
  }
  void registra(device::PortLister lister, std::chrono::milliseconds verbo = 30s,
                std::chrono::milliseconds sorveglianza = 40s) {
    dip_ = DipendenzeProgramma{std::move(lister), verbo, sorveglianza};
  }
  Result<Json, std::string> chiama(const std::string& nome, Json args = Json::object()) {
    // A fresh table per call, with the dependencies of the moment.
    p_.tabella() = app::TabellaComandi();
    registra_comandi_programma(p_.tabella(), dip_);
    const app::Comando* c = p_.tabella().trova(nome);
    EXPECT_NE(c, nullptr);
    if (c) {
      EXPECT_EQ(c->tipo, app::Tipo::Asincrono);
    }
    return p_.chiama(nome, args);
  }
  // The port opens again only once the engine's link on it was closed.
  bool porta_libera() {
    return device::InstrumentLink::open({emu_->port_path(), std::nullopt}).ok();
  }
  bool link_aperto() { return static_cast<bool>(*p_.stato().collegamento.blocca()); }
  VersioneScheda versione() { return *p_.stato().versione_scheda.blocca(); }
  std::string versione_di() { return *p_.stato().versione_di.blocca(); }

  StandinFolder s_;
  std::unique_ptr<ql::testing::Emulator> emu_;
  app::ProvaComandi p_;
  DipendenzeProgramma dip_;
};

TEST_F(Programma, CambiaSelectsTheSlotAfterClosingTheLink) {
  auto r = chiama("programma_cambia", {{"slot", 42}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(s_.program(), "42");
  EXPECT_FALSE(link_aperto());
  EXPECT_TRUE(porta_libera());
}

// A run that opened the port and then failed is put down to old firmware
// only while the board's version is unknown or older.
TEST_F(Programma, CambiaThatFailsAfterOpeningNamesOldFirmwareOnlyWhenItMayBe) {
  const std::string vecchio = "The instrument did not answer. This firmware is older than 1.1.5";
  const std::string finito = "TRIVO opened the port but did not finish.";
  struct {
    VersioneScheda nota;
    std::string inizio;
  } casi[] = {
      {VersioneScheda::non_chiesta(), vecchio},
      {VersioneScheda::nessuna(), vecchio},
      {VersioneScheda::nota("1.1.4"), vecchio},
      {VersioneScheda::nota("1.2.0"), finito},
  };
  // The tool opens the port, hears nothing and ends without "Done.".
  s_.set_version("1.1.0");
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nota.testo);
    *p_.stato().versione_scheda.blocca() = c.nota;
    auto r = chiama("programma_cambia", {{"slot", 42}});
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith(c.inizio));
    attendi_strumento_libero();
  }
}

TEST_F(Programma, CambiaRefusedWhileAWriteRuns) {
  *p_.stato().occupato.blocca() = true;
  auto r = chiama("programma_cambia", {{"slot", 42}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "The instrument is busy right now. Wait for the current operation to finish, then try "
            "again.");
  EXPECT_TRUE(link_aperto());
  EXPECT_THAT(s_.runs(), IsEmpty());
}

TEST_F(Programma, CambiaAboveTheReachableSlotsClosesTheLinkButRunsNothing) {
  auto r = chiama("programma_cambia", {{"slot", 500}});
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith("P500 cannot be selected: the Narv tool only reaches P499."));
  EXPECT_FALSE(link_aperto());
  EXPECT_THAT(s_.runs(), IsEmpty());
}

TEST_F(Programma, CambiaWithABadSlotArgumentIsTheDecodersText) {
  auto r = chiama("programma_cambia", {{"slot", "twelve"}});
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith("invalid args `slot` for command `programma_cambia`"));
  EXPECT_TRUE(link_aperto());
}

TEST_F(Programma, WithoutTrivoEachCommandSaysSo) {
  std::filesystem::remove(s_.tool());
  struct {
    const char* comando;
    Json args;
    const char* testo;
  } casi[] = {
      {"programma_cambia",
       {{"slot", 1}},
       "Cannot find TRIVO, the tool that knows how to select a program. It should be next to "
       "this application."},
      {"programma_corrente", Json::object(),
       "Cannot find TRIVO, the tool that knows how to ask which program is selected. It should "
       "be next to this application."},
      {"firmware_chiedi_versione", Json::object(),
       "Cannot find TRIVO, the tool that knows how to ask the firmware version. It should be "
       "next to this application."},
  };
  for (const auto& c : casi) {
    auto r = chiama(c.comando, c.args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.testo);
  }
  EXPECT_TRUE(link_aperto());
}

TEST_F(Programma, CorrenteAnswersTheSlotOrNull) {
  s_.set_program(321);
  auto r = chiama("programma_corrente");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json(321));
  EXPECT_FALSE(link_aperto());

  s_.set_version("1.1.4");  // too old to answer
  r = chiama("programma_corrente");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
}

TEST_F(Programma, VersioneIsRememberedForTheFirstPortsSerial) {
  s_.set_version("1.2.3");
  auto r = chiama("firmware_chiedi_versione");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json("1.2.3"));
  EXPECT_EQ(versione(), VersioneScheda::nota("1.2.3"));
  EXPECT_EQ(versione_di(), "ABC123");
  EXPECT_FALSE(link_aperto());

  s_.set_version("1.1.0");
  registra(porte_di(std::nullopt));
  r = chiama("firmware_chiedi_versione", {{"rileggi", false}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(versione(), VersioneScheda::nessuna());
  EXPECT_EQ(versione_di(), "");
}

// The instrument search reports the version asked, for every kind of
// serial the port may give, including one that names no unit.
TEST_F(Programma, TheVersionAskedIsTheOneTheSearchReports) {
  s_.set_version("1.2.3");
  for (std::optional<std::string> seriale :
       {std::optional<std::string>("ABC123"), std::optional<std::string>("AB.12"),
        std::optional<std::string>()}) {
    SCOPED_TRACE(seriale.value_or("(none)"));
    registra(porte_di(seriale));
    auto r = chiama("firmware_chiedi_versione", {{"rileggi", true}});
    ASSERT_TRUE(r.ok()) << r.error();
    auto trovato = working::cerca(p_.stato(), dip_.elenca_porte);
    ASSERT_TRUE(trovato.ok()) << trovato.error();
    ASSERT_TRUE(trovato->has_value());
    EXPECT_EQ((*trovato)->versione_firmware, std::optional<std::string>("1.2.3"));
    EXPECT_TRUE((*trovato)->versione_chiesta);
  }
}

TEST_F(Programma, VersioneThatFailsIsNotAsked) {
  *p_.stato().versione_scheda.blocca() = VersioneScheda::nota("1.0.0");
  s_.set_faults("two_quiverels");
  auto r = chiama("firmware_chiedi_versione");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith("There is not exactly one Quiverel among the ports."));
  EXPECT_EQ(versione(), VersioneScheda::non_chiesta());
  EXPECT_EQ(versione_di(), "ABC123");
}

TEST_F(Programma, VersioneWithoutAnInstrumentChangesNothing) {
  *p_.stato().versione_scheda.blocca() = VersioneScheda::nota("1.0.0");
  *p_.stato().versione_di.blocca() = "OLD";
  struct {
    device::PortLister lister;
    std::string testo;
  } casi[] = {
      {[]() -> Result<std::vector<platform::SerialPortInfo>, platform::SerialError> {
         return std::vector<platform::SerialPortInfo>{};
       },
       "no Quiverel connected"},
      {[]() -> Result<std::vector<platform::SerialPortInfo>, platform::SerialError> {
         return std::vector<platform::SerialPortInfo>{
             {"/dev/ttyUSB0", platform::SerialTransport::Usb, 0x1234, 0x5678, "X"}};
       },
       "no Quiverel connected"},
  };
  for (auto& c : casi) {
    registra(c.lister);
    auto r = chiama("firmware_chiedi_versione", {{"rileggi", true}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.testo);
    EXPECT_EQ(versione(), VersioneScheda::nota("1.0.0"));
    EXPECT_EQ(versione_di(), "OLD");
    EXPECT_TRUE(link_aperto());
  }
  EXPECT_THAT(s_.runs(), IsEmpty());
}

TEST_F(Programma, RileggiForgetsTheVersionEvenWhenTrivoIsMissing) {
  *p_.stato().versione_scheda.blocca() = VersioneScheda::nota("1.0.0");
  *p_.stato().versione_di.blocca() = "ABC123";
  std::filesystem::remove(s_.tool());
  auto r = chiama("firmware_chiedi_versione", {{"rileggi", true}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(versione(), VersioneScheda::non_chiesta());
  EXPECT_EQ(versione_di(), "");
}

TEST_F(Programma, WhileTheVersionIsAskedRileggiDecidesWhatIsRemembered) {
  for (bool rileggi : {false, true}) {
    SCOPED_TRACE(rileggi);
    s_.set_faults("hang_before_opening");
    // The run is looked at once its menu was answered; a busy machine may
    // not get that far within the limit that keeps this test quick, and a
    // run that ended before is made again under a longer one.
    for (auto verbo = std::chrono::milliseconds(4s);; verbo *= 4) {
      *p_.stato().versione_scheda.blocca() = VersioneScheda::nota("1.0.0");
      registra(porte_di("ABC123"), verbo);
      auto corsa = std::async(std::launch::async, [&] {
        return chiama("firmware_chiedi_versione", {{"rileggi", rileggi}});
      });
      bool risposto = false;
      while (!(risposto = trivo::tappa_attuale() == trivo::kTappaAttesaFine) &&
             corsa.wait_for(5ms) != std::future_status::ready) {}
      if (!risposto) {
        (void)corsa.get();
        ASSERT_LT(verbo, 60s) << "the run never got as far as the menu's answer";
        continue;
      }
      EXPECT_EQ(versione(),
                rileggi ? VersioneScheda::non_chiesta() : VersioneScheda::nota("1.0.0"));
      auto r = corsa.get();
      // Hung after the answer, before "Opening": TRIVO never opened the port.
      ASSERT_FALSE(r.ok());
      EXPECT_THAT(r.error(), StartsWith("TRIVO never got as far as opening the port."));
      break;
    }
  }
}

TEST_F(Programma, TheWatchdogEndsACommandWhoseRunNeverComesBack) {
  *p_.stato().versione_scheda.blocca() = VersioneScheda::nota("1.0.0");
  s_.set_faults("hang_before_menu");
  // The watchdog gives the stand-in time to start even on a busy machine:
  // the text names how far it got, and a start not yet made is another.
  registra(porte_di("ABC123"), 8s, 5s);
  auto r = chiama("firmware_chiedi_versione");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "TRIVO never came back. It got as far as: waiting for the port menu. \n"
            "Nothing was sent to the instrument.");
  EXPECT_EQ(versione(), VersioneScheda::non_chiesta());
  EXPECT_EQ(versione_di(), "ABC123");

  // The abandoned run still holds the instrument: another is refused, not started.
  auto altro = chiama("programma_corrente");
  ASSERT_FALSE(altro.ok());
  EXPECT_EQ(altro.error(), app::kOccupato);
  EXPECT_EQ(s_.runs().size(), 1u);
}

// Whichever of the four verbs the watchdog gives up on, its run keeps the
// instrument until it has really ended: a reading through the engine's own
// link (leggi) is refused meanwhile, as every other instrument command, and
// accepted again once the run is over.
TEST_F(Programma, TheInstrumentStaysTakenUntilAnAbandonedRunHasEnded) {
  prova::CartellaTemporanea libreria;
  library::Ambiente ambiente = library::Ambiente::sistema();
  ambiente.variabile =
      [dir = libreria.percorso().string()](const char* nome) -> std::optional<std::string> {
    if (std::string_view(nome) == "HOME") return dir;
    return std::nullopt;
  };
  sessions::Servizi servizi{&ambiente, porte_di("ABC123")};
  const auto leggi_rifiutata = [&] {
    auto r = p_.chiama("leggi");
    return !r.ok() && r.error() == app::kOccupato;
  };
  const struct {
    const char* comando;
    const char* verbo;
    Json args;
  } casi[] = {
      {"programma_cambia", "change_program", {{"slot", 7}}},
      {"programma_corrente", "get_program", Json::object()},
      {"firmware_chiedi_versione", "get_fw_version", Json::object()},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.comando);
    std::filesystem::remove(s_.state() / "release");
    std::filesystem::remove(s_.state() / "held");
    s_.set_faults(std::string("hold=") + c.verbo);
    registra(porte_di("ABC123"), 30s, 200ms);
    p_.tabella() = app::TabellaComandi();
    registra_comandi_programma(p_.tabella(), dip_);
    sessions::registra_comandi(p_.tabella(), servizi);

    auto r = p_.chiama(c.comando, c.args);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith("TRIVO never came back."));
    // On a loaded machine the watchdog may give up before the tool has even
    // reached its hold: the run is under way either way, and is waited for.
    const auto fino = std::chrono::steady_clock::now() + 20s;
    while (!s_.held() && std::chrono::steady_clock::now() < fino) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(s_.held());
    EXPECT_EQ(p_.stato().uso_strumento.titolare(), c.comando);
    EXPECT_TRUE(leggi_rifiutata());
    for (const char* altro : {"programma_corrente", "firmware_chiedi_versione"}) {
      auto rifiutato = p_.chiama(altro);
      ASSERT_FALSE(rifiutato.ok()) << altro;
      EXPECT_EQ(rifiutato.error(), app::kOccupato) << altro;
    }

    s_.release();
    attendi_strumento_libero();
    EXPECT_FALSE(leggi_rifiutata());
  }
}

// The window closes, and the engine state goes with it, while a run the
// watchdog gave up on is still held; the run ends afterwards, on its own
// thread, and gives back its share of the lease. Under the address
// sanitizer a share that pointed into the freed state fails here.
TEST_F(Programma, AnAbandonedRunEndsSafelyAfterTheWindowHasClosed) {
  const auto fili = [] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator("/proc/self/task"))
      ++n;
    return n;
  };
  s_.set_faults("hold=get_program");
  registra(porte_di("ABC123"), 30s, 200ms);
  const std::size_t fili_prima = fili();
  {
    app::ProvaComandi finestra;
    finestra.app().imposta_cartella_risorse(s_.root());
    registra_comandi_programma(finestra.tabella(), dip_);
    auto r = finestra.chiama("programma_corrente");
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith("TRIVO never came back."));
    const auto fino = std::chrono::steady_clock::now() + 20s;
    while (!s_.held() && std::chrono::steady_clock::now() < fino) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(s_.held());
    EXPECT_EQ(finestra.stato().uso_strumento.titolare(), "programma_corrente");
  }
  s_.release();
  // The run's thread is gone once it has given everything back.
  const auto fino = std::chrono::steady_clock::now() + 30s;
  while (fili() > fili_prima && std::chrono::steady_clock::now() < fino)
    std::this_thread::sleep_for(10ms);
  EXPECT_LE(fili(), fili_prima);
}

}  // namespace
}  // namespace ql::firmware
