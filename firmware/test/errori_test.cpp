// The firmware commands when the network, the disk, TRIVO or the instrument
// fails them: the user's text and what is left on disk and on the link.
#include <cerrno>
#include <cstring>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include <gmock/gmock.h>

#include "core/bytes.h"
#include "firmware/curve.h"
#include "firmware/installa.h"
#include "firmware/test/prova_firmware.h"
#include "firmware/scarica.h"
#include "firmware/situazione.h"
#include "library/fotografie.h"
#include "library/oggetti.h"
#include "testing/https/loopback_https.h"
#include "testing/supporto/disco_rifiuta.h"

namespace ql::firmware {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using library::Operazione;
using prova::Json;
using prova::PortaFinta;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kErroreDisco = library::errore_io(EIO).text();

std::string sha(const std::string& b) {
  return library::impronta_esadecimale(library::impronta_di(b));
}

// The firmware fixture with its commands registered again under limits a
// test chooses, and the disk behind a DiscoRifiuta while `rifiuta` picks
// faults.
class ErroriFirmware : public prova::Firmware {
 protected:
  void SetUp() override {
    prova::Firmware::SetUp();
    reale_ = ambiente_.disco;
    registra({});
  }
  void TearDown() override {
    ambiente_.disco = reale_;
    ql::testing::trust_test_ca("");
    prova::Firmware::TearDown();
  }

  void registra(std::optional<std::chrono::milliseconds> limite_installazione,
                std::chrono::milliseconds limite_catalogo = kLimiteCatalogo) {
    p_.tabella() = app::TabellaComandi();
    sessions::registra_comandi(p_.tabella(), servizi_);
    Dipendenze dip;
    dip.servizi = servizi_;
    dip.limite_catalogo = limite_catalogo;
    dip.limite_installazione = limite_installazione;
    registra_comandi(p_.tabella(), dip);
  }

  void rifiuta(library::DiscoRifiuta::Scelta scelta) {
    ambiente_.disco = reale_;
    guasto_.emplace(*reale_, std::move(scelta));
    ambiente_.disco = &*guasto_;
  }
  void nessun_guasto() { ambiente_.disco = reale_; }

  void apri_link() {
    auto r = chiama("firmware_riconnetti");
    ASSERT_TRUE(r.ok()) << r.error();
  }

  library::Libreria libreria(const std::string& unita = std::string(kUid)) {
    auto lib = library::Libreria::crea(radice(), unita, ambiente_);
    EXPECT_TRUE(lib.ok());
    return *lib;
  }

  // A complete snapshot of the emulator's slots in `unita`.
  library::Fotografia fotografa(const library::Libreria& unita) {
    adesso_ += 1;
    std::vector<std::uint16_t> slot;
    for (std::uint16_t s = 0; s <= core::kMaxSlot; ++s) slot.push_back(s);
    auto foto = library::inizia_fotografia_da_zero(unita, core::kProgramSize, slot);
    EXPECT_TRUE(foto.ok());
    for (std::uint16_t s : slot)
      EXPECT_TRUE(library::aggiungi_alla_fotografia(*foto, s, emu_->slot(s)).ok());
    auto fatta = library::completa_fotografia(std::move(*foto));
    EXPECT_TRUE(fatta.ok());
    return *fatta;
  }

  library::Disco* reale_ = nullptr;
  std::optional<library::DiscoRifiuta> guasto_;
  testing::LoopbackHttpsServer server_;
};

// ---- the catalogue and the download ----

TEST_F(ErroriFirmware, ACatalogueThatTakesTooLongOrIsCutShortIsNotRead) {
  server_.trust();
  const std::string catalogo =
      R"({"firmware":[{"versione":"1.3.0","file":"a.bin","url":"https://x/a.bin",)"
      R"("sha256":"00","byte":1,"record":1,"blocchi":1,"secondi_stimati":1}]})";
  const std::size_t meta = catalogo.size() / 2;
  const auto rotta = [&](int stato, bool tagliata, std::chrono::milliseconds attesa,
                         bool nella_testata = false) {
    testing::HttpsRoute r;
    r.status = stato;
    r.body = catalogo;
    r.stall_after = meta;
    r.cut = tagliata;
    r.stall = attesa;
    r.stall_in_head = nella_testata;
    // A stalled answer waits for the list's time limit to end it.
    r.hold_until_gone = attesa > 0ms;
    return r;
  };
  server_.serve("/slow.json", rotta(200, false, 120s, true));
  server_.serve("/slow-body.json", rotta(200, false, 120s));
  server_.serve("/cut.json", rotta(200, true, 0ms));
  server_.serve("/cut-missing.json", rotta(404, true, 0ms));

  const std::string chiuso =
      "transfer closed with " + std::to_string(catalogo.size() - meta) + " bytes remaining to read";
  const struct {
    const char* percorso;
    std::string inizio;  // the whole text when `intero`; "{ms}" stands for the time limit
    bool intero;
  } casi[] = {
      // No answer began: the request failed.
      {"/slow.json", "The firmware list could not be reached: no complete answer within {ms} ms (",
       false},
      // The answer began and its body failed: the client's text alone.
      {"/slow-body.json", "no complete answer within {ms} ms (", false},
      {"/cut.json", chiuso, true},
      // The status is judged before the body is read.
      {"/cut-missing.json", "the firmware list answered 404 Not Found", true},
  };
  for (const auto& c : casi) {
    imposta_variabile("QUIVEREL_CATALOGO_FIRMWARE", server_.url(c.percorso));
    // The answers cut short end by themselves, within the list's own
    // limit. A stalled one is ended by a short limit; connecting may take a
    // busy machine longer than that, and a try whose answer was held for
    // less than half the limit says nothing of where the time ran out, so
    // it is made again with a longer limit.
    auto limite = c.intero ? std::chrono::milliseconds(kLimiteCatalogo) : 1000ms;
    Result<Json, std::string> r = fail(std::string("not asked"));
    for (;; limite *= 4) {
      registra({}, limite);
      const std::size_t tenute = server_.held().size();
      const std::size_t finite = server_.connections_ended();
      r = chiama("firmware_disponibili");
      if (c.intero) break;
      const auto fino = std::chrono::steady_clock::now() + 60s;
      while (server_.connections_ended() == finite && std::chrono::steady_clock::now() < fino) {
        std::this_thread::sleep_for(10ms);
      }
      const auto tenuta = server_.held();
      if (tenuta.size() > tenute && tenuta.back() >= limite / 2) break;
      ASSERT_LT(limite, 60s) << c.percorso << ": the answer was never held for half the limit";
    }
    ASSERT_FALSE(r.ok()) << c.percorso;
    if (c.intero) {
      EXPECT_EQ(r.error(), c.inizio) << c.percorso;
    } else {
      std::string inizio = c.inizio;
      inizio.replace(inizio.find("{ms}"), 4, std::to_string(limite.count()));
      EXPECT_THAT(r.error(), StartsWith(inizio)) << c.percorso;
    }
  }
}

// The image's body cut short after a good status says so in the user's
// words; under an error status, the status, whatever became of the body.
TEST_F(ErroriFirmware, AnImageWhoseBodyFailsIsTheClientsTextOrItsStatus) {
  server_.trust();
  const std::string immagine = prova::immagine({{0x08020000, 64}});
  const auto rotta = [&](int stato, bool tagliata, std::string corpo) {
    testing::HttpsRoute r;
    r.status = stato;
    r.body = std::move(corpo);
    if (tagliata) {
      r.stall_after = 10;
      r.cut = true;
    }
    return r;
  };
  server_.serve("/cut.bin", rotta(200, true, immagine));
  server_.serve("/cut-missing.bin", rotta(404, true, immagine));
  // An error page longer than the image the list announces.
  server_.serve("/missing.bin", rotta(404, false, std::string(immagine.size() + 500, 'x')));
  const fs::path cartella = cartella_ / "unit";
  const struct {
    const char* percorso;
    std::string atteso;
  } casi[] = {
      {"/cut.bin", "The download of firmware 1.3.0 stopped before it was complete: 10 of " +
                       std::to_string(immagine.size()) +
                       " bytes had arrived when the connection broke off. Nothing was written. "
                       "Try again."},
      {"/cut-missing.bin", "the download answered 404 Not Found"},
      {"/missing.bin", "the download answered 404 Not Found"},
  };
  for (const auto& c : casi) {
    const Json voce = {{"versione", "1.3.0"},
                       {"file", "qv-1.3.0.bin"},
                       {"url", server_.url(c.percorso)},
                       {"sha256", sha(immagine)},
                       {"byte", immagine.size()},
                       {"record", 1},
                       {"blocchi", 2},
                       {"secondi_stimati", 1}};
    auto a = chiama("firmware_scarica", {{"voce", voce}, {"cartella", cartella.string()}});
    ASSERT_FALSE(a.ok()) << c.percorso;
    EXPECT_EQ(a.error(), c.atteso) << c.percorso;
  }
  EXPECT_FALSE(fs::exists(cartella));
}

// The folder, the image and its fingerprint are written only after every
// check; a failure to write them is the system's text, and an image saved
// earlier stays whole when its replacement cannot be written.
TEST_F(ErroriFirmware, AnImageThatCannotBeSavedIsTheSystemsText) {
  server_.trust();
  const std::string immagine = prova::immagine({{0x08020000, 64}});
  testing::HttpsRoute r;
  r.body = immagine;
  server_.serve("/img/qv-1.3.0.bin", r);
  const Json voce = {{"versione", "1.3.0"},
                     {"file", "qv-1.3.0.bin"},
                     {"url", server_.url("/img/qv-1.3.0.bin")},
                     {"sha256", sha(immagine)},
                     {"byte", immagine.size()},
                     {"record", 1},
                     {"blocchi", 2},
                     {"secondi_stimati", 1}};
  const fs::path cartella = cartella_ / "unit";
  const fs::path salvata = cartella / "firmware" / "qv-1.3.0.bin";
  const fs::path impronta = file_impronta(salvata);
  prova::scrivi_file(salvata, "earlier");
  prova::scrivi_file(impronta, sha("earlier"));

  const auto immagine_sola = [](Operazione o) {
    return [o](Operazione fatta, const fs::path& p) {
      const std::string nome = p.filename().string();
      return fatta == o && nome.find("qv-1.3.0.bin") != std::string::npos &&
             nome.find(kEstensioneImpronta) == std::string::npos;
    };
  };
  struct Caso {
    const char* nome;
    library::DiscoRifiuta::Scelta scelta;
    bool coppia_intatta;
  } casi[] = {
      {"folder", library::rifiuta_su(Operazione::CreaCartelle, "firmware"), true},
      {"image opened", immagine_sola(Operazione::Apri), true},
      {"image written", immagine_sola(Operazione::Scrivi), true},
      {"image put in place", immagine_sola(Operazione::Rinomina), true},
      // Which of the pair is written first is the writer's business; the
      // text is the system's either way.
      {"fingerprint written", library::rifiuta_su(Operazione::Scrivi, kEstensioneImpronta), false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    rifiuta(c.scelta);
    auto a = chiama("firmware_scarica", {{"voce", voce}, {"cartella", cartella.string()}});
    nessun_guasto();
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), kErroreDisco);
    EXPECT_GE(guasto_->rifiutate(), 1u);
    if (c.coppia_intatta) {
      EXPECT_EQ(prova::leggi_file(salvata), "earlier");
      EXPECT_EQ(prova::leggi_file(impronta), sha("earlier"));
    }
    prova::scrivi_file(salvata, "earlier");
    prova::scrivi_file(impronta, sha("earlier"));
  }
  auto a = chiama("firmware_scarica", {{"voce", voce}, {"cartella", cartella.string()}});
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(prova::leggi_file(salvata), immagine);
}

// Both files in place and only the folder's flush failed: the download is
// whole, so it succeeds, with a warning that says what is in doubt.
TEST_F(ErroriFirmware, AnImageWhoseFolderAloneCannotBeFlushedIsSavedWithAWarning) {
  server_.trust();
  const std::string immagine = prova::immagine({{0x08020000, 64}});
  testing::HttpsRoute r;
  r.body = immagine;
  server_.serve("/img/qv-1.3.0.bin", r);
  const Json voce = {{"versione", "1.3.0"},
                     {"file", "qv-1.3.0.bin"},
                     {"url", server_.url("/img/qv-1.3.0.bin")},
                     {"sha256", sha(immagine)},
                     {"byte", immagine.size()},
                     {"record", 1},
                     {"blocchi", 2},
                     {"secondi_stimati", 1}};
  const fs::path cartella = cartella_ / "unit";
  const fs::path salvata = cartella / "firmware" / "qv-1.3.0.bin";
  prova::scrivi_file(salvata, "earlier");
  prova::scrivi_file(file_impronta(salvata), sha("earlier"));
  rifiuta(library::rifiuta_su(Operazione::ForzaCartella, "firmware"));
  auto a = chiama("firmware_scarica", {{"voce", voce}, {"cartella", cartella.string()}});
  nessun_guasto();
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(guasto_->rifiutate(), 1u);
  EXPECT_EQ((*a)["avviso"], "The image is saved, but the folder " +
                                (cartella / "firmware").string() +
                                " could not be flushed to disk (" + kErroreDisco +
                                "). Should the computer stop before it writes it by itself, "
                                "download the image again.");
  EXPECT_EQ(prova::leggi_file(salvata), immagine);
  EXPECT_EQ(prova::leggi_file(file_impronta(salvata)), sha(immagine));
}

// ---- situation, reconnection, the log ----

TEST_F(ErroriFirmware, ANormalModeListingThatFailsAloneOnlyMeansNotConnected) {
  // The update-mode ports are listed first, then the normal-mode ones.
  sessions::Servizi servizi = servizi_;
  int elenchi = 0;
  servizi.porte = [&]() -> Result<std::vector<platform::SerialPortInfo>, platform::SerialError> {
    if (++elenchi == 2)
      return fail(platform::SerialError{platform::SerialErrorKind::Other, "listing refused"});
    return servizi_.porte();
  };
  auto s = firmware_situazione(p_.stato(), p_.app(), servizi);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(elenchi, 2);
  EXPECT_FALSE(s->collegato);
  EXPECT_FALSE(s->bootloader.has_value());
  EXPECT_TRUE(s->trivo_presente);
}

// Whatever stops the reconnection, the link that was open before is gone.
TEST_F(ErroriFirmware, AReconnectionThatCannotOpenThePortLeavesNoLink) {
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    std::string errore;
  } casi[] = {
      {"listing", [&] { elenco_guasto_ = true; }, "listing refused"},
      {"no such port",
       [&] {
         emulatore_collegato_ = false;
         altre_porte_ = {PortaFinta{(cartella_ / "ttyACM9").string(), device::kInstrumentVid,
                                    device::kInstrumentPid, std::string(kUid)}};
       },
       "No such file or directory"},
      {"not a port",
       [&] {
         emulatore_collegato_ = false;
         prova::scrivi_file(cartella_ / "plain", "x");
         altre_porte_ = {PortaFinta{(cartella_ / "plain").string(), device::kInstrumentVid,
                                    device::kInstrumentPid, std::string(kUid)}};
       },
       ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    elenco_guasto_ = false;
    emulatore_collegato_ = true;
    altre_porte_.clear();
    apri_link();
    c.prepara();
    auto r = chiama("firmware_riconnetti");
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), HasSubstr(c.errore));
    EXPECT_FALSE(r.error().empty());
    EXPECT_FALSE(link_aperto());
    EXPECT_EQ(*p_.stato().uid_scheda.blocca(), std::string(kUid));
  }
}

TEST_F(ErroriFirmware, ANoteThatCannotBeWrittenIsTheSystemsText) {
  conosci_scheda();
  const fs::path registro = unita_dir() / "firmware-installati.txt";
  const std::string prima = "01-01-2024 10:00  1.2.0  aaaaaaaaaaaaaaaa\n";
  struct Caso {
    Operazione operazione;
    const char* file;
    bool intatto;  // a failed write may leave part of the line
  } casi[] = {
      {Operazione::CreaCartelle, kUid.data(), true},
      {Operazione::Apri, "firmware-installati.txt", true},
      {Operazione::Scrivi, "firmware-installati.txt", false},
      {Operazione::Chiudi, "firmware-installati.txt", false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(static_cast<int>(c.operazione));
    prova::scrivi_file(registro, prima);
    rifiuta(library::rifiuta_su(c.operazione, c.file));
    auto r = chiama("firmware_annota", {{"versione", "1.3.0"}, {"sha256", std::string(64, 'b')}});
    nessun_guasto();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kErroreDisco);
    if (c.intatto) {
      EXPECT_EQ(prova::leggi_file(registro), prima);
    }
    EXPECT_THAT(prova::leggi_file(registro), StartsWith(prima));
  }
}

// ---- installation ----

class InstallaInterrotta : public ErroriFirmware {
 protected:
  void SetUp() override {
    ErroriFirmware::SetUp();
    conosci_scheda();
    const std::string immagine = prova::immagine({{0x08020000, 640}});
    prova::scrivi_file(percorso(), immagine);
    prova::scrivi_file(file_impronta(percorso()), sha(immagine));
    standin_.set_next_version("1.3.0");
    entra_in_aggiornamento();
  }
  fs::path percorso() const { return unita_dir() / "firmware" / "qv.bin"; }
  Result<Json, std::string> spedisci(app::ProvaComandi& p) {
    Json args = {{"percorso", percorso().string()}};
    return p.chiama("firmware_spedisci", args);
  }
};

TEST_F(InstallaInterrotta, ARunWithoutPercentagesAnswersZero) {
  standin_.set_faults("no_progress");
  auto r = spedisci(p_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, 0);
  EXPECT_THAT(eventi("firmware_avanzamento"), IsEmpty());
  EXPECT_EQ(standin_.version_now(), "1.3.0");
}

// A stopped run leaves nothing behind that a second run would trip on.
TEST_F(InstallaInterrotta, AStoppedRunCanSimplyBeRunAgain) {
  standin_.set_faults("stop_at=40");
  auto fermata = spedisci(p_);
  ASSERT_FALSE(fermata.ok());
  EXPECT_THAT(fermata.error(), StartsWith("the update stopped at 40%."));
  EXPECT_EQ(standin_.version_now(), "1.2.0");

  standin_.set_faults("");
  auto ancora = spedisci(p_);
  ASSERT_TRUE(ancora.ok()) << ancora.error();
  EXPECT_EQ(*ancora, 100);
  EXPECT_EQ(standin_.version_now(), "1.3.0");
}

// TRIVO hanging mid-write is stopped by the run's time limit; the engine
// started afresh installs with nothing carried over from the stopped run.
TEST_F(InstallaInterrotta, ARunStoppedByItsTimeLimitAndAnEngineStartedAgain) {
  standin_.set_faults("stop_at=40,hang_at_stop");
  // The limit must let TRIVO reach 40% first; a busy machine may take
  // longer than the limit that keeps this test quick, and a run stopped
  // anywhere else is made again under a longer one.
  Result<Json, std::string> fermata = fail(std::string("not run"));
  for (auto limite = std::chrono::milliseconds(5s);; limite *= 4) {
    registra(limite);
    fermata = spedisci(p_);
    ASSERT_FALSE(fermata.ok());
    if (fermata.error().starts_with("the update stopped at 40%.") || limite >= 60s) break;
  }
  EXPECT_THAT(fermata.error(), StartsWith("the update stopped at 40%."));
  EXPECT_EQ(standin_.version_now(), "1.2.0");

  standin_.set_faults("");
  app::ProvaComandi motore;
  motore.app().imposta_cartella_risorse(standin_.root());
  *motore.stato().uid_scheda.blocca() = std::string(kUid);
  Dipendenze dip;
  dip.servizi = servizi_;
  registra_comandi(motore.tabella(), dip);
  auto ancora = spedisci(motore);
  ASSERT_TRUE(ancora.ok()) << ancora.error();
  EXPECT_EQ(*ancora, 100);
  EXPECT_EQ(standin_.version_now(), "1.3.0");
}

// ---- verification ----

TEST_F(ErroriFirmware, AVerificationFindsOnlyACompleteCopyOfThisUnit) {
  conosci_scheda();
  const library::Libreria unita = libreria();
  const std::string buona = fotografa(unita).nome;

  adesso_ += 1;
  std::string interrotta;
  {
    auto foto = library::inizia_fotografia_da_zero(unita, core::kProgramSize, {0, 1, 2});
    ASSERT_TRUE(foto.ok());
    interrotta = foto->fotografia().nome;
    ASSERT_TRUE(library::aggiungi_alla_fotografia(*foto, 0, emu_->slot(0)).ok());
    ASSERT_TRUE(library::interrompi_fotografia(std::move(*foto), "cable pulled").ok());
  }
  const std::string altrui = fotografa(libreria("ANOTHERBOARD")).nome;
  ASSERT_NE(interrotta, buona);
  ASSERT_NE(altrui, buona);

  apri_link();
  for (const std::string& nome : {interrotta, altrui}) {
    auto r = chiama("firmware_verifica",
                    {{"fotografia", nome}, {"curvePrima", nullptr}, {"curveDopo", nullptr}});
    ASSERT_FALSE(r.ok()) << nome;
    EXPECT_EQ(r.error(), "Cannot find the safety copy taken before the update") << nome;
  }
  EXPECT_THAT(eventi("avanzamento"), IsEmpty());
}

// A pass stops at the first slot it cannot compare, with that slot's text;
// the progress sent before stays, and the link stays where it was.
TEST_F(ErroriFirmware, AVerificationStopsAtTheFirstSlotItCannotCompare) {
  conosci_scheda();
  const library::Libreria unita = libreria();
  const library::Fotografia foto = fotografa(unita);

  // An object of the copy damaged on disk: one that only slot `s` uses.
  std::map<library::Impronta, int> usi;
  for (const auto& [slot, pos] : foto.posizioni) ++usi[pos.impronta];
  std::uint16_t s = 100;
  while (usi[foto.posizioni.at(s).impronta] != 1) ++s;
  const fs::path oggetto =
      library::percorso_oggetto(library::cartella_oggetti(unita), foto.posizioni.at(s).impronta);
  std::string byte = prova::leggi_file(oggetto);
  ASSERT_FALSE(byte.empty());
  byte[byte.size() / 2] ^= 0x40;
  fs::permissions(oggetto, fs::perms::owner_write, fs::perm_options::add);
  prova::scrivi_file(oggetto, byte);
  auto atteso = library::programma_da_fotografia(unita, foto, s);
  ASSERT_FALSE(atteso.ok());

  apri_link();
  auto r = chiama("firmware_verifica",
                  {{"fotografia", foto.nome}, {"curvePrima", nullptr}, {"curveDopo", nullptr}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), atteso.error().text());
  EXPECT_EQ(eventi("avanzamento").back()["fatte"], (s - 1) / 8 * 8 + 1);
  EXPECT_TRUE(link_aperto());
}

TEST_F(ErroriFirmware, AVerificationStopsWhenTheInstrumentIsUnplugged) {
  conosci_scheda();
  const library::Fotografia foto = fotografa(libreria());
  apri_link();
  emu_->unplug_after(30 * 81 + 3);  // during slot 030
  auto r = chiama("firmware_verifica",
                  {{"fotografia", foto.nome}, {"curvePrima", nullptr}, {"curveDopo", nullptr}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the instrument stopped answering — check the cable");
  EXPECT_EQ(eventi("avanzamento").back()["fatte"], 25);
  EXPECT_TRUE(link_aperto());
}

// ---- calibration ----

// The engine never reads the coefficients as numbers: every bit pattern,
// NaNs with their payloads and signs included, is kept as it came.
TEST_F(ErroriFirmware, CalibrationBitsAreKeptExactly) {
  conosci_scheda();
  apri_link();
  const std::uint32_t bit[2][6] = {
      {0x7FC00000u, 0x7F800001u, 0xFFFFFFFFu, 0x7FA12345u, 0xFF800001u, 0x00000001u},
      {0xFFC00000u, 0x7FBFFFFFu, 0x80000000u, 0x7F800000u, 0xFFF00F0Fu, 0x7FC0BEEFu}};
  std::string attesi;
  for (std::uint8_t i = 0; i < 2; ++i) {
    core::Bytes risposta{0x01, 0, 0, i};
    for (std::uint32_t b : bit[i]) {
      core::append_u32_le(risposta, b);
      for (int k = 0; k < 4; ++k) attesi.push_back(static_cast<char>((b >> (8 * k)) & 0xFF));
    }
    emu_->replace_reply(i, risposta);
  }
  auto r = chiama("leggi_curve");
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string lettura =
      prova::leggi_file(unita_dir() / "curve" / (r->get<std::string>() + ".calib"));
  ASSERT_EQ(lettura.size(), kDimensioneLettura);
  EXPECT_EQ(lettura.substr(0, 48), attesi);
  EXPECT_EQ(*r, sha(lettura));
}

// A reading that cannot be kept is still answered; an earlier one is not
// touched.
TEST_F(ErroriFirmware, AReadingThatCannotBeKeptIsStillAnswered) {
  conosci_scheda();
  apri_link();
  auto prima = chiama("leggi_curve");
  ASSERT_TRUE(prima.ok()) << prima.error();
  const fs::path curve = unita_dir() / "curve";
  const fs::path vecchia = curve / (prima->get<std::string>() + ".calib");
  const std::string contenuto = prova::leggi_file(vecchia);

  struct Caso {
    Operazione operazione;
    const char* file;
  } casi[] = {
      {Operazione::CreaCartelle, "curve"},
      {Operazione::Apri, ".calib"},
      {Operazione::Scrivi, ".calib"},
      {Operazione::Rinomina, ".calib"},
  };
  std::uint8_t k = 0;
  for (const auto& c : casi) {
    SCOPED_TRACE(static_cast<int>(c.operazione));
    // Another first curve, so another reading.
    core::Bytes risposta{0x01, 0, 0, 0};
    for (int i = 0; i < 6; ++i) core::append_u32_le(risposta, 0x3F800000u + ++k);
    emu_->replace_reply(0, risposta);
    rifiuta(library::rifiuta_su(c.operazione, c.file));
    auto r = chiama("leggi_curve");
    nessun_guasto();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NE(*r, *prima);
    EXPECT_EQ(guasto_->rifiutate(), 1u);
    EXPECT_FALSE(fs::exists(curve / (r->get<std::string>() + ".calib")));
    EXPECT_EQ(prova::leggi_file(vecchia), contenuto);
    EXPECT_FALSE(file_curve(p_.stato(), servizi_, r->get<std::string>()).has_value());
  }
}

// A pulled cable leaves no dead link behind: the next command says no
// instrument is open, and a reconnection reads again.
TEST_F(ErroriFirmware, ACablePulledDuringAReadingDropsTheLink) {
  conosci_scheda();
  apri_link();
  emu_->unplug_after(3 * 6 * 40);
  auto r = chiama("leggi_curve");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the instrument stopped answering — check the cable");
  EXPECT_FALSE(link_aperto());
  EXPECT_FALSE(fs::exists(unita_dir() / "curve"));

  auto senza = chiama("leggi_curve");
  ASSERT_FALSE(senza.ok());
  EXPECT_EQ(senza.error(), "no instrument open");
  ASSERT_TRUE(emu_->replug().ok());
  apri_link();
  auto ancora = chiama("leggi_curve");
  EXPECT_TRUE(ancora.ok()) << ancora.error();
}

}  // namespace
}  // namespace ql::firmware
