// The maker's services when the network, the disk or the package fails
// them: the user's text and what is left on disk.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/test/prova_comandi.h"
#include "library/test/aiuti_test.h"
#include "library/cartella_dati.h"
#include "library/oggetti.h"
#include "online/aggiornamenti.h"
#include "online/comandi.h"
#include "online/firma.h"
#include "online/pacchetto.h"
#include "online/test/prova_aggiornamento.h"
#include "online/test/prova_tar.h"
#include "sessions/esporta.h"
#include "testing/https/loopback_https.h"
#include "testing/supporto/disco_rifiuta.h"
#include "working/cartella_aperta.h"
#include "working/cartella_lavoro.h"

namespace ql::online {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using library::Operazione;
using library::prova::AmbienteDiProva;
using library::prova::CartellaTemporanea;
using library::prova::leggi_tutto;
using library::prova::nomi_in;
using library::prova::scrivi_tutto;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::json;

// Tests that give `DiscoRifiuta` no error code expect this text, so they rely on its default
// refusal being EIO.
const std::string kErroreDisco = library::errore_io(EIO).text();

// Every path under `radice`, relative, with links not followed.
std::vector<std::string> albero(const fs::path& radice) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error_code forms a folder that does not exist gives an empty list instead of an
  // exception, and an error during the walk ends it with the names found so far.
  for (auto it = fs::recursive_directory_iterator(radice, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out.push_back(fs::relative(it->path(), radice).string());
  }
  // Directory order is unspecified, and two of these lists are compared with == to show that
  // nothing changed on disk.
  std::sort(out.begin(), out.end());
  return out;
}

// ---- the update package ----

using prova::Tar;

// Each entry is refused, and nothing lands outside the target folder,
// which sits three levels down so that a name climbing out would show.
TEST(Scompatta, EntriesThatMayNotBeUnpackedRefuseThePackage) {
  // 168 characters, more than the 100 a tar header's name field holds, so the name has to travel
  // in a long-name record.
  const std::string lungo = "top/" + std::string(150, 'd') + "/../../../evil";
  struct Caso {
    const char* nome;
    std::function<void(Tar&)> fai;
    const char* atteso;
  } casi[] = {
      {"hard link", [](Tar& t) { t.voce("top/h", '1'); }, "a link or a device"},
      {"symbolic link", [](Tar& t) { t.voce("top/s", '2'); }, "a link or a device"},
      {"character device", [](Tar& t) { t.voce("top/c", '3'); }, "a link or a device"},
      {"block device", [](Tar& t) { t.voce("top/b", '4'); }, "a link or a device"},
      {"fifo", [](Tar& t) { t.voce("top/f", '6'); }, "a link or a device"},
      {"GNU long name climbing",
       [&](Tar& t) {
         // The record's body names the entry after it, whose own header holds the harmless
         // `top/short`. Checking header names alone would miss the climb.
         t.voce("././@LongLink", 'L', lungo + std::string(1, '\0'));
         t.voce("top/short", '0', "x");
       },
       "may not be unpacked"},
      {"pax path climbing",
       [](Tar& t) {
         // A pax `path` replaces the next entry's name. Once `top/` is dropped, `../../../evil`
         // leads from tmp/a/b/fuori to tmp/evil, still inside the temporary folder that is listed
         // afterwards.
         t.voce("top/PaxHeaders/x", 'x', Tar::pax("path", "top/../../../evil"));
         t.voce("top/short", '0', "x");
       },
       "may not be unpacked"},
      {"pax path with a NUL",
       [](Tar& t) {
         // The length is given because a plain literal would end at the NUL. 4 + 2 + 1 + 4 = 11
         // bytes keep `evil` in the value; cut at the NUL it would read as the ordinary name
         // `top/ok`.
         t.voce("top/PaxHeaders/x", 'x', Tar::pax("path", std::string("top/ok\0evil", 11)));
         t.voce("top/short", '0', "x");
       },
       "may not be unpacked"},
      {"pax folder with a NUL",
       [](Tar& t) {
         // The same trick on a folder entry: 8 bytes, which cut at the NUL would read `top/..`,
         // the parent of `top`.
         t.voce("top/PaxHeaders/x", 'x', Tar::pax("path", std::string("top/..\0/", 8)));
         t.voce("top/short/", '5');
       },
       "may not be unpacked"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    CartellaTemporanea tmp;
    const fs::path fuori = tmp.percorso() / "a" / "b" / "fuori";
    // Only the parent is made here; the target folder itself is left to the unpacker.
    fs::create_directories(fuori.parent_path());
    Tar t;
    // Two acceptable entries come first, so the refusal is met with the package already partly
    // read.
    t.voce("top/", '5');
    t.voce("top/kept", '0', "kept");
    c.fai(t);
    auto r = scompatta_pacchetto(t.gz(), fuori);
    EXPECT_FALSE(r.ok());
    if (!r.ok()) {
      EXPECT_THAT(r.error(), HasSubstr(c.atteso));
    }
    for (const std::string& p : albero(tmp.percorso())) {
      EXPECT_TRUE(p == "a" || p == "a/b" || p.starts_with("a/b/fuori")) << p;
    }
    // `kept` may have been written before the refusal and is tolerated, without its leading
    // `top/`. If the target was never made, the list is empty and the loop checks nothing.
    for (const std::string& p : albero(fuori)) {
      EXPECT_TRUE(p == "kept") << p;
      EXPECT_FALSE(fs::is_symlink(fuori / p)) << p;
    }
  }
}

// An installed program and an update server played by a function.
class AggiornamentoErrori : public ::testing::Test {
 protected:
  void SetUp() override {
    cartella_ = prova::programma_installato(tmp_.percorso() / "prefix", "old");
    pacchetto_ = prova::pacchetto_con(tmp_.percorso() / "pkg", "new");
    dip_.programma_in_uso = [this] { return cartella_ / "quiverel-librarian"; };
    // The lambda reads the fixture's members when it is called, so a test may set `documento_` and
    // `errore_pacchetto_` after SetUp. Requests are recorded before they are answered, which makes
    // `richieste_` the order in which they were made, failed ones included.
    dip_.rete = [this](const RichiestaHttp& r) -> Result<RispostaHttp, ErroreHttp> {
      richieste_.push_back(r);
      if (r.indirizzo == kDocumento) return RispostaHttp{200, documento_, ""};
      if (r.indirizzo == kPacchetto) {
        if (errore_pacchetto_) return fail(*errore_pacchetto_);
        return RispostaHttp{200, pacchetto_, ""};
      }
      return RispostaHttp{404, "", ""};
    };
  }
  // Puts the raw signature into the update document as base64. The version is fixed at 1.0.1, and
  // callers must sign for that same version.
  void pubblica(const std::string& firma) {
    documento_ =
        Json{{"version", "1.0.1"},
             {"platforms",
              {{"linux-x86_64", {{"url", kPacchetto}, {"signature", codifica_base64(firma)}}}}}}
            .dump();
  }
  // Four signs that nothing happened: the old program is intact, no other folder was left beside
  // it, no restart was asked for, and the busy flag is down again, so a later update is not shut
  // out.
  void nulla_installato() {
    EXPECT_EQ(leggi_tutto(cartella_ / "quiverel-librarian"), "old");
    EXPECT_THAT(nomi_in(cartella_.parent_path()), ElementsAre("quiverel-librarian"));
    EXPECT_EQ(app_.riavvii(), 0);
    EXPECT_FALSE(*stato_.occupato.blocca());
  }

  static constexpr const char* kDocumento = "https://updates.test/aggiornamenti.json";
  static constexpr const char* kPacchetto = "https://updates.test/p.tar.gz";
  CartellaTemporanea tmp_;
  fs::path cartella_;
  std::string pacchetto_, documento_;
  // While empty, the package is served normally; when set, it replaces the answer for the package
  // but not the one for the document.
  std::optional<ErroreHttp> errore_pacchetto_;
  app::ApplicazioneProva app_;
  app::Stato stato_;
  DipendenzeAggiornamento dip_;
  std::vector<RichiestaHttp> richieste_;
};

// The program as shipped trusts the key of its configuration alone: with
// only the endpoint pointed at the test's server, a package signed with
// any other key is never installed.
TEST_F(AggiornamentoErrori, TheShippedKeyRefusesAPackageSignedWithAnotherKey) {
  auto c = app::configurazione_applicazione();
  ASSERT_TRUE(c.ok()) << c.error();
  // Only the endpoints are replaced; the public key stays the one in the configuration, which is
  // what the test is about.
  c->plugins["updater"]["endpoints"] = Json::array({kDocumento});
  app_.configurazione_modificabile() = *c;
  prova::ChiaveDiProva altra;
  pubblica(altra.firma(pacchetto_, "1.0.1"));
  // A value here would supply a key of the test's own, and the shipped key would go untested.
  ASSERT_FALSE(dip_.fiducia.has_value());

  auto r = installa_aggiornamento(stato_, app_, dip_);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("signed with another key"));
  // Two requests show that the package was fetched, so the refusal came after the download and not
  // from the document.
  ASSERT_EQ(richieste_.size(), 2u);
  EXPECT_EQ(richieste_[1].indirizzo, kPacchetto);
  nulla_installato();
}

// The package's download is capped; an answer past the cap installs
// nothing.
TEST_F(AggiornamentoErrori, APackagePastItsCapIsNotInstalled) {
  prova::ChiaveDiProva chiave;
  // The key that signed the package is the trusted one here, so the signature cannot be the reason
  // for the failure.
  dip_.fiducia = FiduciaAggiornamento{{kDocumento}, chiave.pubblica_base64()};
  pubblica(chiave.firma(pacchetto_, "1.0.1"));
  errore_pacchetto_ =
      ErroreHttp{true, true, 200, "the answer is longer than the 536870912 bytes allowed"};
  auto r = installa_aggiornamento(stato_, app_, dip_);
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(richieste_.size(), 2u);
  // The network is a function and never sends a large body, so the cap is checked on the request
  // itself: 512 × 1,048,576 = 536,870,912 bytes, the number in the error text.
  EXPECT_EQ(richieste_[1].massimo_corpo, 512ull << 20);
  nulla_installato();
}

// ---- packs through the command ----

using ql::testing::answer;

// Runs the `pacco_scarica` command against a local HTTPS server, with the home and data folders
// moved under a temporary folder. A test calls `registra()` before `scarica()`, and one that
// replaces `dip_.rete` does so before registering.
class PacchiErrori : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.trust();
    env_.variabili["HOME"] = (tmp_.percorso() / "casa").string();
    env_.variabili["LOCALAPPDATA"] = (tmp_.percorso() / "dati").string();
    dip_.servizi.ambiente = &env_.ambiente();
    dip_.rete = rete_https();
    // The pack is the bytes of three programs laid end to end with nothing between them.
    for (std::uint8_t i = 1; i <= 3; ++i) {
      auto p = library::prova::programma(i, "Pad " + std::to_string(i));
      pacco_.append(reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size());
    }
    // Hash, size and count are derived from the finished `pacco_`, so the entry has to be built
    // after the loop and rebuilt if the pack changes.
    voce_ = {{"id", "p1"},
             {"nome", "Pads"},
             {"versione", "1.0"},
             {"file", "pads.bin"},
             {"url", server_.url("/pads.bin")},
             {"sha256", library::impronta_esadecimale(library::impronta_di(pacco_))},
             {"byte", pacco_.size()},
             {"quanti", 3}};
    server_.serve("/pads.bin", answer(200, pacco_));
  }
  void TearDown() override { ql::testing::trust_test_ca(""); }

  // The commands registered once, so that installations share their guard.
  void registra() { registra_comandi(p_.tabella(), dip_); }
  Result<Json, std::string> scarica(const Json& voce) {
    Json args = {{"voce", voce}};
    return p_.chiama("pacco_scarica", args);
  }
  // Where packs go when no working folder has been chosen; it lies under the HOME set in SetUp.
  fs::path packs() {
    return tmp_.percorso() / "casa" / "Documents" / "Narv" / "Quiverel Librarian" / "programs" /
           "Packs";
  }
  ql::testing::LoopbackHttpsServer server_;
  CartellaTemporanea tmp_;
  AmbienteDiProva env_;
  // Holds the address of the environment in `env_`. Members are destroyed in reverse order, so it
  // must stay declared after `env_`.
  DipendenzeOnline dip_;
  app::ProvaComandi p_;
  std::string pacco_;
  Json voce_;
};

TEST_F(PacchiErrori, ATransferThatFailsWritesNothing) {
  ql::testing::HttpsRoute tagliato = answer(200, pacco_);
  // The server sends 1000 bytes of the body and then drops the connection; the expected text below
  // counts on that number and on the pack being longer.
  tagliato.stall_after = 1000;
  tagliato.cut = true;
  server_.serve("/cut.bin", tagliato);
  registra();
  const struct {
    std::string indirizzo;
    std::string atteso;  // the whole text when `intero`, else its start
    bool intero;
  } casi[] = {
      {"https://127.0.0.1:1/pads.bin", "It could not be downloaded: ", false},
      // The answer had begun: what stopped, and how much had arrived.
      {server_.url("/cut.bin"),
       "The download of Pads 1.0 stopped before it was complete: 1000 of " +
           std::to_string(pacco_.size()) +
           " bytes had arrived when the connection broke off. Nothing was written. Try again.",
       true},
  };
  for (const auto& c : casi) {
    Json v = voce_;
    v["url"] = c.indirizzo;
    auto r = scarica(v);
    ASSERT_FALSE(r.ok()) << c.indirizzo;
    if (c.intero) {
      EXPECT_EQ(r.error(), c.atteso) << c.indirizzo;
    } else {
      EXPECT_THAT(r.error(), StartsWith(c.atteso)) << c.indirizzo;
    }
    // Nothing was installed earlier in this test, so the absence of the whole home folder proves
    // that not even an empty folder was made.
    EXPECT_FALSE(fs::exists(tmp_.percorso() / "casa")) << c.indirizzo;
  }
}

// A failure while the body arrives, after the status line, is the client's
// text alone.
TEST_F(PacchiErrori, ABodyThatFailsIsTheClientsTextAlone) {
  dip_.rete = [](const RichiestaHttp&) -> Result<RispostaHttp, ErroreHttp> {
    return fail(ErroreHttp{true, false, 200, "the connection broke while the answer came"});
  };
  registra();
  auto r = scarica(voce_);
  ASSERT_FALSE(r.ok());
  // Compared whole, so a prefix such as the `It could not be downloaded: ` of a refused connection
  // would fail the test.
  EXPECT_EQ(r.error(), "the connection broke while the answer came");
  EXPECT_FALSE(fs::exists(tmp_.percorso() / "casa"));
}

TEST_F(PacchiErrori, FoldersThatCannotBeMadeLeaveTheEarlierCopy) {
  registra();
  ASSERT_TRUE(scarica(voce_).ok());
  scrivi_tutto(packs() / "Pads 1.0" / "mine.quiverel", "user file");
  // One file of the pack missing, for the download to have something to do.
  fs::remove(packs() / "Pads 1.0" / "P002_Pad 2.quiverel");
  struct Caso {
    library::DiscoRifiuta::Scelta scelta;
    std::string atteso;
  } casi[] = {
      {library::rifiuta_su(Operazione::CreaCartelle, "Packs"), kErroreDisco},
      {library::rifiuta_su(Operazione::CreaCartelle, "\xC2\xB7incompleto\xC2\xB7"),
       "The folder could not be prepared: " + kErroreDisco},
  };
  for (const auto& c : casi) {
    library::DiscoRifiuta disco(env_.reale(), c.scelta);
    env_.usa_disco(disco);
    auto r = scarica(voce_);
    // The real disk goes back before the assertions: a failed ASSERT leaves the test at once, and
    // `disco` lives only for this round.
    env_.usa_disco(env_.reale());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.atteso);
    // One refusal shows that the rule really was hit and that the command did not try again.
    EXPECT_EQ(disco.rifiutate(), 1u);
    EXPECT_THAT(nomi_in(packs()), ElementsAre("Pads 1.0"));
    // `P002_Pad 2.quiverel` is still missing, so no part of the repair got through, and the user's
    // file is untouched.
    EXPECT_THAT(nomi_in(packs() / "Pads 1.0"),
                ElementsAre("P001_Pad 1.quiverel", "P003_Pad 3.quiverel", "mine.quiverel"));
  }
}

// While one installation of a pack runs, a second of the same pack is
// refused; once it is done, installing again adds what is missing and keeps
// what the user put there.
TEST_F(PacchiErrori, ASecondInstallOfTheSamePack) {
  ql::testing::HttpsRoute lento = answer(200, pacco_);
  lento.stall_after = 0;
  // Held until the second has been refused, however slow the machine.
  lento.stall = 120s;
  server_.serve("/pads.bin", lento);
  registra();
  // Starts as a failure so that it has a value before the thread runs. The thread writes it
  // without a lock, which is sound because it is read only after join().
  Result<Json, std::string> primo = fail(std::string("not run"));
  std::atomic<bool> finito = false;
  std::thread t([&] {
    primo = scarica(voce_);
    finito = true;
  });
  while (server_.requests().empty() && !finito) std::this_thread::sleep_for(10ms);
  // A request at the server means the first installation is under way. `finito` ends the wait
  // above if the first one fails before reaching the network, which would otherwise loop forever.
  auto secondo = scarica(voce_);
  // Release and join come before any ASSERT: leaving the test with the thread still joinable would
  // end the whole process.
  server_.release_stalls();
  t.join();
  ASSERT_FALSE(secondo.ok());
  EXPECT_EQ(secondo.error(), std::string(kPaccoGiaInCorso));
  ASSERT_TRUE(primo.ok()) << primo.error();
  // The second attempt was turned away before it asked the server for anything.
  EXPECT_EQ(server_.requests().size(), 1u);

  scrivi_tutto(packs() / "Pads 1.0" / "mine.quiverel", "user file");
  fs::remove(packs() / "Pads 1.0" / "P003_Pad 3.quiverel");
  server_.serve("/pads.bin", answer(200, pacco_));
  auto ancora = scarica(voce_);
  ASSERT_TRUE(ancora.ok()) << ancora.error();
  // `quanti` counts the programs in the pack, `aggiunti` the files written this time: three in the
  // pack, one removed above, so 3 and 1.
  EXPECT_EQ((*ancora)["quanti"], 3);
  EXPECT_EQ((*ancora)["aggiunti"], 1);
  EXPECT_EQ((*ancora)["diversi"], Json::array());
  EXPECT_THAT(nomi_in(packs()), ElementsAre("Pads 1.0"));
  EXPECT_THAT(nomi_in(packs() / "Pads 1.0"),
              ElementsAre("P001_Pad 1.quiverel", "P002_Pad 2.quiverel", "P003_Pad 3.quiverel",
                          "mine.quiverel"));
}

// Export, import and pack install write into the working folder the
// settings remember. Settings that could not be read are not "no choice":
// each refuses with the settings' own error and writes nowhere, not even
// in the proposed folder; only settings that are not there fall back to it.
TEST_F(PacchiErrori, UnreadableSettingsWriteNothingWhereTheyWouldFallBack) {
  registra();
  const fs::path scelta = tmp_.percorso() / "scelta";
  const fs::path proposta = packs().parent_path();
  const fs::path impostazioni =
      library::cartella_dati(env_.ambiente()) / std::string(working::kFileImpostazioni);
  // Kept outside both folders that are wiped in each round, so the import always finds its source.
  const fs::path lasciato = tmp_.percorso() / "giu" / "Lead.quiverel";
  const core::Program lead = library::prova::programma(4, "Lead");
  scrivi_tutto(lasciato, std::string(reinterpret_cast<const char*>(lead.bytes().data()),
                                     lead.bytes().size()));
  app::Stato stato;
  stato.banco_lavoro.blocca()->insert_or_assign(0, library::prova::programma(5, "Keys"));

  const struct {
    const char* nome;
    const char* sottocartella;
    // The three operations return different values; QL_TRY passes an error on and the value is
    // dropped, giving them one common type.
    std::function<Result<void, std::string>()> esegui;
  } comandi[] = {
      {"export", "Exports",
       [&]() -> Result<void, std::string> {
         QL_TRY(sessions::esporta(stato, env_.ambiente(), {}, std::nullopt, std::nullopt));
         return {};
       }},
      {"import", "Imports",
       [&]() -> Result<void, std::string> {
         QL_TRY(working::importa_file(stato, env_.ambiente(), {lasciato.string()}));
         return {};
       }},
      {"pack install", "Packs",
       [&]() -> Result<void, std::string> {
         QL_TRY(scarica(voce_));
         return {};
       }},
  };
  for (const auto& c : comandi) {
    // Neither code means that the file is absent, so neither may be taken for settings that were
    // never written.
    for (int codice : {EIO, EMFILE}) {
      SCOPED_TRACE(std::string(c.nome) + ", read refused with " + std::to_string(codice));
      fs::remove_all(tmp_.percorso() / "casa");
      fs::remove_all(scelta);
      // The choice is made after the wipe and before the snapshot, so the stored settings belong
      // to `prima` and only what the command itself writes can differ.
      ASSERT_TRUE(working::cartella_scegli(env_.ambiente(), scelta.string()).ok());
      const std::vector<std::string> prima = albero(tmp_.percorso());
      const app::Banco aperta = *stato.cartella_aperta.blocca();
      library::DiscoRifiuta disco(
          env_.reale(), library::rifiuta_su(Operazione::Leggi, "impostazioni.txt"), codice);
      env_.usa_disco(disco);
      auto r = c.esegui();
      env_.usa_disco(env_.reale());
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), library::testo_file_non_letto("the settings", impostazioni,
                                                         library::errore_io(codice)));
      // The list covers the whole temporary folder, so a write to the chosen folder, the proposed
      // one or elsewhere in it would show as a new name.
      EXPECT_EQ(albero(tmp_.percorso()), prima);
      // The refusal must leave the open folder held in memory unchanged too, not just the disk.
      EXPECT_TRUE(*stato.cartella_aperta.blocca() == aperta);
    }
    SCOPED_TRACE(std::string(c.nome) + ", no settings");
    fs::remove_all(tmp_.percorso() / "casa");
    // Now the file is truly gone, which is the one case where the proposed folder is right. The
    // home folder was wiped first, so the single item found there comes from this run.
    fs::remove(impostazioni);
    auto r = c.esegui();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_THAT(nomi_in(proposta / c.sottocartella), ::testing::SizeIs(1));
  }
}

}  // namespace
}  // namespace ql::online
