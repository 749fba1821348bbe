#include "library/scrivi_atomico.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cerrno>
#include <optional>
#include <thread>

#include "library/test/aiuti_test.h"
#include "testing/supporto/disco_guasto.h"
#include "testing/supporto/fifo_muta.h"
#include "testing/supporto/piantati.h"

namespace ql::library {
namespace {

namespace fs = std::filesystem;

class ScriviAtomico : public ::testing::Test {
 protected:
  prova::CartellaTemporanea t;
  prova::AmbienteDiProva p;
  const Ambiente& a() { return p.ambiente(); }
};

TEST_F(ScriviAtomico, CreaLeCartelleEScriveTutto) {
  const Percorso bersaglio = t.percorso() / "new" / "deeper" / "a.txt";
  ASSERT_TRUE(scrivi_atomico(a(), bersaglio, "uno").ok());
  EXPECT_EQ(prova::leggi_tutto(bersaglio), "uno");
  ASSERT_TRUE(scrivi_atomico(a(), bersaglio, "due, piu' lungo").ok());
  EXPECT_EQ(prova::leggi_tutto(bersaglio), "due, piu' lungo");
  EXPECT_EQ(prova::nomi_in(bersaglio.parent_path()), std::vector<std::string>{"a.txt"});
}

TEST_F(ScriviAtomico, BersaglioCartellaFallisceAlRinominare) {
  const Percorso cartella = t.percorso() / "cartella";
  fs::create_directories(cartella / "dentro");
  auto r = scrivi_atomico(a(), cartella, "x");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("(os error "), std::string::npos);
  EXPECT_EQ(prova::nomi_in(t.percorso()), std::vector<std::string>{"cartella"});
  EXPECT_EQ(prova::nomi_in(cartella), std::vector<std::string>{"dentro"});
}

// Whatever step fails, the target keeps its old content and no temporary
// file is left: a full disk would otherwise leave one per target tried.
TEST_F(ScriviAtomico, ScritturaOFlushFallitiNonLascianoIlProvvisorio) {
  const Percorso bersaglio = t.percorso() / "setlists.txt";
  prova::scrivi_tutto(bersaglio, "vecchio");
  // Operations: 1 create folders, 2 open, 3 write, 4 flush, 5 close, 6 rename, 7 flush folder.
  for (const std::uint64_t passo : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(passo);
    DiscoGuasto guasto(p.reale(), [&](std::uint64_t n) { return n == passo; });
    p.usa_disco(guasto);
    auto r = scrivi_atomico(a(), bersaglio, "nuovo contenuto");
    p.usa_disco(p.reale());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "Input/output error (os error 5)");
    EXPECT_EQ(prova::leggi_tutto(bersaglio), "vecchio");
    EXPECT_EQ(prova::nomi_in(t.percorso()), std::vector<std::string>{"setlists.txt"});
  }
  ASSERT_TRUE(scrivi_atomico(a(), bersaglio, "nuovo").ok());
  EXPECT_EQ(prova::nomi_in(t.percorso()), std::vector<std::string>{"setlists.txt"});
}

// The step every whole write is made of: a source asked a piece at a time,
// the permission bits asked for, and a source that stops ends the write
// with ECANCELED, the file closed and left for the caller.
TEST_F(ScriviAtomico, ScriviInteroPrendeIPezziDallaFonte) {
  const Percorso file = t.percorso() / "grande.bin";
  const std::string tutto(3 * kPezzoScrittura + 17, 'q');
  std::string_view resto = tutto;
  std::size_t chiesti_oltre = 0;
  auto r = scrivi_intero(
      *a().disco, file, Apertura::Nuovo, tutto.size(),
      [&](std::size_t n) -> std::optional<std::string_view> {
        if (n > kPezzoScrittura) ++chiesti_oltre;
        std::string_view pezzo = resto.substr(0, std::min<std::size_t>(n, 1000));
        resto.remove_prefix(pezzo.size());
        return pezzo;
      },
      0640u);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(prova::leggi_tutto(file), tutto);
  EXPECT_EQ(chiesti_oltre, 0u);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));

  // A new file is never put over one that is there.
  EXPECT_FALSE(scrivi_intero(*a().disco, file, Apertura::Nuovo, "x").ok());
  EXPECT_EQ(prova::leggi_tutto(file), tutto);

  const Percorso fermato = t.percorso() / "fermato.bin";
  int chiamate = 0;
  auto stop = scrivi_intero(*a().disco, fermato, Apertura::Nuovo, 10,
                            [&](std::size_t) -> std::optional<std::string_view> {
                              if (chiamate++ == 0) return std::string_view("abc");
                              return std::nullopt;
                            });
  ASSERT_FALSE(stop.ok());
  EXPECT_EQ(stop.error().codice, ECANCELED);
  EXPECT_EQ(prova::leggi_tutto(fermato), "abc");

  ASSERT_TRUE(scrivi_intero(*a().disco, t.percorso() / "vuoto", Apertura::Sostituisci, "").ok());
  EXPECT_EQ(prova::leggi_tutto(t.percorso() / "vuoto"), "");
}

TEST_F(ScriviAtomico, PercorsoVuotoUsaDato) {
  // Run inside the temporary folder: the empty path names the current one.
  const Percorso prima = fs::current_path();
  fs::current_path(t.percorso());
  auto r = scrivi_atomico(a(), Percorso(), "x");
  fs::current_path(prima);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(prova::nomi_in(t.percorso()).empty());
}

TEST_F(ScriviAtomico, DueThreadSulloStessoBersaglioNonSiMescolano) {
  const Percorso bersaglio = t.percorso() / "conteso.txt";
  const std::string a_lungo(200000, 'a');
  const std::string b_lungo(150000, 'b');
  std::vector<std::thread> fili;
  for (int i = 0; i < 4; ++i) {
    fili.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) {
        ASSERT_TRUE(scrivi_atomico(a(), bersaglio, i % 2 ? a_lungo : b_lungo).ok());
      }
    });
  }
  for (auto& f : fili) f.join();
  const std::string finale = prova::leggi_tutto(bersaglio);
  EXPECT_TRUE(finale == a_lungo || finale == b_lungo);
  EXPECT_EQ(prova::nomi_in(t.percorso()), std::vector<std::string>{"conteso.txt"});
}

TEST_F(ScriviAtomico, CartellaProvvisoriaConsegnata) {
  const Percorso finale = t.percorso() / "Packs" / "Bass";
  auto g = prepara_cartella_provvisoria(a(), finale);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->provvisoria(), t.percorso() / "Packs" /
                                  ".Bass\xC2\xB7incompleto\xC2\xB7"
                                  "4312");
  prova::scrivi_tutto(g->provvisoria() / "a.quiverel", "x");
  auto r = consegna_cartella_provvisoria(std::move(*g));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, finale);
  EXPECT_EQ(prova::nomi_in(finale), std::vector<std::string>{"a.quiverel"});
  EXPECT_EQ(prova::nomi_in(t.percorso() / "Packs"), std::vector<std::string>{"Bass"});
}

TEST_F(ScriviAtomico, ConsegnaSuCartellaEsistenteFallisceERimuove) {
  const Percorso finale = t.percorso() / "Bass";
  fs::create_directories(finale);
  prova::scrivi_tutto(finale / "vecchio", "v");
  auto g = prepara_cartella_provvisoria(a(), finale);
  ASSERT_TRUE(g.ok());
  prova::scrivi_tutto(g->provvisoria() / "nuovo", "n");
  auto r = consegna_cartella_provvisoria(std::move(*g));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().codice, EEXIST);
  EXPECT_EQ(r.error().text(), finale.string() + " esiste gia'");
  EXPECT_EQ(prova::nomi_in(t.percorso()), std::vector<std::string>{"Bass"});
  EXPECT_EQ(prova::nomi_in(finale), std::vector<std::string>{"vecchio"});
}

TEST_F(ScriviAtomico, ProvvisoriaAvanzataVieneRimossaEAbbandonataSparisce) {
  const Percorso finale = t.percorso() / "Bass";
  const Percorso avanzo = t.percorso() /
                          ".Bass\xC2\xB7incompleto\xC2\xB7"
                          "4312";
  prova::scrivi_tutto(avanzo / "sotto" / "avanzo", "x");
  ASSERT_TRUE(segna(*a().disco, avanzo).ok());
  {
    auto g = prepara_cartella_provvisoria(a(), finale);
    ASSERT_TRUE(g.ok());
    EXPECT_TRUE(prova::nomi_in(g->provvisoria()).empty());
    auto spostata = std::move(*g);
    EXPECT_FALSE(spostata.consegnata());
  }
  EXPECT_TRUE(prova::nomi_in(t.percorso()).empty());
}

// A folder that merely has the staging name, without the proof beside it,
// is someone's: it is neither emptied nor taken, and the staging fails.
TEST_F(ScriviAtomico, UnaCartellaSenzaSegnoColNomeProvvisorioResta) {
  const Percorso finale = t.percorso() / "Bass";
  const Percorso altrui = t.percorso() /
                          ".Bass\xC2\xB7incompleto\xC2\xB7"
                          "4312";
  prova::scrivi_tutto(altrui / "mio.txt", "mio");
  auto g = prepara_cartella_provvisoria(a(), finale);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().codice, EEXIST);
  EXPECT_EQ(prova::nomi_in(t.percorso()), std::vector<std::string>{altrui.filename().string()});
  EXPECT_EQ(prova::leggi_tutto(altrui / "mio.txt"), "mio");
}

// While a staging folder exists its proof stands beside it; once it is
// delivered or abandoned, neither is left.
TEST_F(ScriviAtomico, IlSegnoStaAccantoSoloFinoAllaConsegna) {
  for (bool consegna : {true, false}) {
    SCOPED_TRACE(consegna ? "delivered" : "abandoned");
    const Percorso finale = t.percorso() / "Bass";
    {
      auto g = prepara_cartella_provvisoria(a(), finale);
      ASSERT_TRUE(g.ok());
      EXPECT_TRUE(segnata(*a().disco, g->provvisoria()));
      if (consegna) {
        ASSERT_TRUE(consegna_cartella_provvisoria(std::move(*g)).ok());
      }
    }
    EXPECT_EQ(prova::nomi_in(t.percorso()),
              consegna ? std::vector<std::string>{"Bass"} : std::vector<std::string>{});
    fs::remove_all(finale);
  }
}

// The proof is made only where nothing stands: what a user (or anyone)
// put under its name is not followed, not waited on and not written, and
// the staging is refused naming it. A proof of this program's left there
// is a leftover, replaced.
TEST_F(ScriviAtomico, IlSegnoNasceSoloDoveNonCeNulla) {
  const Percorso finale = t.percorso() / "Packs" / "Bass";
  const Percorso fuori = t.percorso() / "fuori";
  fs::create_directories(fuori);
  const Percorso bersaglio = fuori / "bersaglio.txt";
  const Percorso provvisoria = t.percorso() / "Packs" /
                               ".Bass\xC2\xB7incompleto\xC2\xB7"
                               "4312";
  const Percorso segno = segno_di(provvisoria);
  struct Caso {
    const char* nome;
    std::function<void()> pianta;
    bool riesce;
  } casi[] = {
      {"link to a file", [&] { fs::create_symlink(bersaglio, segno); }, false},
      {"dangling link", [&] { fs::create_symlink(fuori / "nessuno.txt", segno); }, false},
      {"named pipe", [&] { ql::prova::FifoMuta f(segno); }, false},
      {"folder", [&] { fs::create_directories(segno); }, false},
      {"someone's file", [&] { prova::scrivi_tutto(segno, "mine\n"); }, false},
      {"a proof left by this id", [&] { prova::scrivi_tutto(segno, "quiverel-provvisoria 1\n"); },
       true},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::create_directories(finale.parent_path());
    prova::scrivi_tutto(bersaglio, "target");
    c.pianta();
    const auto prima = fs::symlink_status(segno).type();
    ql::prova::LettoreTubo lettore;
    auto r = ql::prova::entro(
        std::chrono::seconds(20),
        [&] {
          auto g = prepara_cartella_provvisoria(a(), finale);
          return g.ok() ? std::string("prepared") : g.error().text();
        },
        [&] { lettore.apri(segno); });
    lettore.chiudi();
    ASSERT_TRUE(r.has_value()) << "it waited on what stands there";
    if (c.riesce) {
      EXPECT_EQ(*r, "prepared");
      EXPECT_FALSE(fs::exists(provvisoria)) << "an abandoned staging folder goes";
    } else {
      EXPECT_EQ(*r, segno.string() +
                        " is already there and was not made by this program: move it out of the "
                        "way, then try again");
      EXPECT_EQ(fs::symlink_status(segno).type(), prima);
      EXPECT_FALSE(fs::exists(provvisoria));
    }
    EXPECT_EQ(prova::leggi_tutto(bersaglio), "target");
    EXPECT_EQ(prova::nomi_in(fuori), std::vector<std::string>{"bersaglio.txt"});
    fs::remove_all(t.percorso() / "Packs");
  }
}

// The temporary name of a whole write (of the settings, the Set Lists, an
// object of the store) taken by anything: what stands there is passed over,
// never followed, waited on, written or removed, the write takes the next
// free name, and the target ends a regular file with the new bytes.
TEST_F(ScriviAtomico, ATakenTemporaryNameIsPassedOver) {
  const Percorso qui = t.percorso() / "qui";
  const Percorso fuori = t.percorso() / "fuori";
  fs::create_directories(fuori);
  int k = 0;
  for (const char* nome : {"impostazioni.txt", "setlists.txt", "3f9a.obj"}) {
    for (const ql::prova::Piantato& piantato : ql::prova::piantati()) {
      SCOPED_TRACE(std::string(nome) + ", " + piantato.cosa);
      fs::remove_all(qui);
      fs::create_directories(qui);
      const Percorso bersaglio = qui / nome;
      prova::scrivi_tutto(bersaglio, "earlier");
      const Percorso provvisorio = qui / ("." + std::string(nome) + ".4312.tmp");
      piantato.metti(provvisorio, fuori / ("altrui" + std::to_string(k++)));
      auto prima = ql::prova::fotografa(qui);
      const auto prima_fuori = ql::prova::fotografa(fuori);

      ql::prova::LettoreTubo lettore;
      auto r = ql::prova::entro(
          std::chrono::seconds(30), [&] { return scrivi_atomico(a(), bersaglio, "new bytes"); },
          [&] { lettore.apri(provvisorio); });
      ASSERT_TRUE(r.has_value()) << "the write waited on " << piantato.cosa;
      ASSERT_TRUE(r->ok()) << r->error().text();
      prima[nome] = "file: new bytes";
      EXPECT_EQ(ql::prova::fotografa(qui), prima);
      EXPECT_EQ(ql::prova::fotografa(fuori), prima_fuori);
    }
  }
}

// With every name it may take already taken, the write is refused saying
// where and what they are, and nothing there is touched.
TEST_F(ScriviAtomico, EveryTemporaryNameTakenRefusesSayingWhere) {
  const Percorso bersaglio = t.percorso() / "setlists.txt";
  prova::scrivi_tutto(bersaglio, "earlier");
  const Percorso primo = t.percorso() / ".setlists.txt.4312.tmp";
  fs::create_symlink("nowhere", primo);
  for (unsigned n = 2; n <= kNomiTentati; ++n) {
    fs::create_symlink("nowhere", Percorso(primo).concat("-" + std::to_string(n)));
  }
  const auto prima = ql::prova::fotografa(t.percorso());
  auto r = scrivi_atomico(a(), bersaglio, "new bytes");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().codice, EEXIST);
  EXPECT_EQ(r.error().text(), testo_temporanei_presi(primo));
  EXPECT_EQ(ql::prova::fotografa(t.percorso()), prima);
}

// A link leading nowhere at the staging folder's name cannot be seen by a
// look that follows links: the refusal still names the path, and the link
// stays as it was.
TEST_F(ScriviAtomico, ALinkLeadingNowhereAtTheStagingNameIsNamed) {
  const Percorso finale = t.percorso() / "Packs" / "Bass";
  const Percorso provvisoria = t.percorso() / "Packs" /
                               ".Bass\xC2\xB7incompleto\xC2\xB7"
                               "4312";
  fs::create_directories(finale.parent_path());
  fs::create_symlink(t.percorso() / "nessuno", provvisoria);
  auto g = prepara_cartella_provvisoria(a(), finale);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().codice, EEXIST);
  EXPECT_EQ(g.error().text(), testo_gia_li(provvisoria));
  EXPECT_EQ(fs::read_symlink(provvisoria), t.percorso() / "nessuno");
  EXPECT_EQ(prova::nomi_in(finale.parent_path()),
            std::vector<std::string>{provvisoria.filename().string()});
  EXPECT_FALSE(fs::exists(t.percorso() / "nessuno"));
}

// The permission bits go to the file the descriptor holds: a name changed
// to lead elsewhere while the file is written never carries them there.
TEST_F(ScriviAtomico, PermissionsGoToTheFileWritten) {
  class NomeCambiato : public DiscoReale {
   public:
    NomeCambiato(Percorso nome, Percorso altrove)
        : nome_(std::move(nome)), altrove_(std::move(altrove)) {}
    RisultatoIo<void> scrivi(int fd, std::string_view byte) override {
      auto r = DiscoReale::scrivi(fd, byte);
      std::error_code ec;
      fs::rename(nome_, Percorso(nome_).concat(".spostato"), ec);
      fs::create_symlink(altrove_, nome_, ec);
      return r;
    }

   private:
    Percorso nome_, altrove_;
  };
  const Percorso file = t.percorso() / "eseguibile";
  const Percorso altrui = t.percorso() / "altrui.txt";
  prova::scrivi_tutto(altrui, "the user's own bytes");
  fs::permissions(altrui, fs::perms(0600));
  NomeCambiato disco(file, altrui);
  ASSERT_TRUE(scrivi_intero(
                  disco, file, Apertura::Nuovo, 3,
                  [](std::size_t) { return std::optional<std::string_view>("abc"); }, 0755u)
                  .ok());
  EXPECT_EQ(fs::status(altrui).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(fs::status(Percorso(file).concat(".spostato")).permissions() & fs::perms::all,
            fs::perms(0755));
}

}  // namespace
}  // namespace ql::library
