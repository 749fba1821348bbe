#include "library/disco.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>

#include "library/test/aiuti_test.h"
#include "testing/supporto/fifo_muta.h"
#include "testing/supporto/piantati.h"

namespace ql::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prova::scrivi_tutto;

constexpr std::uint64_t kSenzaLimite = std::numeric_limits<std::uint64_t>::max();

class LetturaDisco : public ::testing::Test {
 protected:
  fs::path p(const char* nome) const { return tmp_.percorso() / nome; }

  // A read that waits would hold the whole run: it fails the test instead.
  RisultatoIo<std::string> leggi_entro(const std::function<RisultatoIo<std::string>()>& f,
                                       const ql::prova::FifoMuta* fifo) {
    auto r = ql::prova::entro(20s, f, [fifo] {
      if (fifo != nullptr) fifo->sblocca();
    });
    if (!r) {
      ADD_FAILURE() << "the read waited for a writer";
      return fail(ErroreIo{0, "waited"});
    }
    return *r;
  }

  // `r` is `letto` where that is given; else an error with `codice`, and
  // with `testo` where that is given.
  static void come_atteso(const RisultatoIo<std::string>& r,
                          const std::optional<std::string>& letto, int codice,
                          const std::string* testo = nullptr) {
    if (letto) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(*r, *letto);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().codice, codice);
      if (testo != nullptr) {
        EXPECT_EQ(r.error().text(), *testo);
      }
    }
  }

  prova::CartellaTemporanea tmp_{"ql-disco"};
  DiscoReale disco_;
};

TEST_F(LetturaDisco, OnlyARegularFileIsReadAndNothingElseIsWaitedFor) {
  const ql::prova::FifoMuta fifo(p("pipe"));
  fs::create_directories(p("cartella"));
  scrivi_tutto(p("file"), "content");
  fs::create_symlink(p("file"), p("link"));
  fs::create_symlink("/dev/null", p("device"));
  struct Caso {
    const char* nome;
    fs::path percorso;
    std::optional<std::string> letto;  // else the error's code and text
    int codice = 0;
    std::string testo;
    bool collegamento = false;  // a link, which the bounded read refuses as such
  } casi[] = {
      {"a file", p("file"), "content", 0, "", false},
      {"a link to a file is followed", p("link"), "content", 0, "", true},
      {"a named pipe", fifo.percorso(), std::nullopt, EINVAL,
       "it is a named pipe (FIFO), not a regular file"},
      {"a device, through a link", p("device"), std::nullopt, EINVAL,
       "it is a device, not a regular file", true},
      {"a folder", p("cartella"), std::nullopt, EISDIR, "Is a directory (os error 21)"},
      {"nothing", p("assente"), std::nullopt, ENOENT, "No such file or directory (os error 2)"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    for (bool limitata : {false, true}) {
      if (limitata && c.collegamento) continue;
      auto r = leggi_entro(
          [&] {
            return limitata ? disco_.leggi_file(c.percorso, kSenzaLimite)
                            : disco_.leggi(c.percorso, kSenzaLimite);
          },
          &fifo);
      come_atteso(r, c.letto, c.codice, &c.testo);
    }
  }
}

TEST_F(LetturaDisco, ABoundedReadFollowsNoLinkAndStopsPastItsBound) {
  scrivi_tutto(p("file"), "0123456789");
  fs::create_symlink(p("file"), p("link"));

  auto link = disco_.leggi_file(p("link"), 100);
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error().codice, ELOOP);
  EXPECT_EQ(link.error().text(), "it is a link, and a link is not followed here");

  auto giusto = disco_.leggi_file(p("file"), 10);
  ASSERT_TRUE(giusto.ok()) << giusto.error().text();
  EXPECT_EQ(*giusto, "0123456789");

  auto oltre = disco_.leggi_file(p("file"), 9);
  ASSERT_FALSE(oltre.ok());
  EXPECT_EQ(oltre.error().codice, EFBIG);
  EXPECT_EQ(oltre.error().text(), "it is 10 bytes long, more than the 9 bytes it may be");
}

// A file's head: a longer file is no error, a shorter one comes whole, and
// what is not a regular file is refused as a whole read refuses it.
TEST_F(LetturaDisco, AHeadReadStopsAtItsSizeAndRefusesWhatIsNoFile) {
  const ql::prova::FifoMuta fifo(p("pipe"));
  scrivi_tutto(p("file"), "0123456789");
  fs::create_directories(p("cartella"));
  struct Caso {
    const char* nome;
    fs::path percorso;
    std::uint64_t quanti;
    std::optional<std::string> letto;  // else the error's code
    int codice = 0;
  } casi[] = {
      {"the head of a longer file", p("file"), 4, "0123"},
      {"a shorter file whole", p("file"), 100, "0123456789"},
      {"nothing asked", p("file"), 0, ""},
      {"a named pipe", fifo.percorso(), 4, std::nullopt, EINVAL},
      {"a folder", p("cartella"), 4, std::nullopt, EISDIR},
      {"nothing", p("assente"), 4, std::nullopt, ENOENT},
  };
  const auto verifica = [](const Caso& c, const RisultatoIo<std::string>& r) {
    SCOPED_TRACE(c.nome);
    come_atteso(r, c.letto, c.codice);
  };
  for (const Caso& c : casi) {
    verifica(c, leggi_entro([&] { return disco_.leggi_inizio(c.percorso, c.quanti); }, &fifo));
  }

  // Many heads of one folder, through the folder held open and through a
  // disk with no cheaper way than one read each, come out as the single
  // reads do, each to its own name, whatever the size asked.
  for (const std::uint64_t quanti : {std::uint64_t{4}, std::uint64_t{100}}) {
    std::vector<const Caso*> stessi;
    std::vector<std::string> nomi;
    for (const Caso& c : casi) {
      if (c.quanti != quanti) continue;
      stessi.push_back(&c);
      nomi.push_back(c.percorso.filename().string());
    }
    for (const bool uno_per_uno : {false, true}) {
      SCOPED_TRACE(uno_per_uno ? "one read each" : "the folder held open");
      std::vector<std::optional<RisultatoIo<std::string>>> lette(nomi.size());
      const auto dai = [&lette](std::size_t i, RisultatoIo<std::string> r) {
        ASSERT_LT(i, lette.size());
        EXPECT_FALSE(lette[i].has_value()) << "given twice: " << i;
        lette[i] = std::move(r);
      };
      (void)leggi_entro(
          [&]() -> RisultatoIo<std::string> {
            if (uno_per_uno) {
              disco_.Disco::leggi_inizi(tmp_.percorso(), nomi, quanti, dai);
            } else {
              disco_.leggi_inizi(tmp_.percorso(), nomi, quanti, dai);
            }
            return std::string();
          },
          &fifo);
      for (std::size_t i = 0; i < stessi.size(); ++i) {
        ASSERT_TRUE(lette[i].has_value()) << stessi[i]->nome;
        verifica(*stessi[i], *lette[i]);
      }
    }
  }
}

// A folder entry's identity is a regular file's alone, looked at in the
// folder without following a link, and any rewrite or replacement of the
// file changes it; a disk that cannot tell answers none.
TEST_F(LetturaDisco, IdentityIsARegularFilesAndChangesWithIt) {
  fs::create_directories(p("dentro") / "cartella");
  scrivi_tutto(p("dentro") / "a.txt", "alpha");
  scrivi_tutto(p("fuori.txt"), "outside");
  fs::create_symlink("a.txt", p("dentro") / "link");
  const std::vector<std::string> nomi = {"a.txt",   "link",         "cartella",
                                         "assente", "../fuori.txt", ".."};
  const auto identita = [&](bool uno_per_uno) {
    std::vector<std::optional<IdentitaFile>> viste(nomi.size());
    const auto dai = [&viste](std::size_t i, std::optional<IdentitaFile> id) { viste[i] = id; };
    if (uno_per_uno) {
      disco_.Disco::identita(p("dentro"), nomi, dai);
    } else {
      disco_.identita(p("dentro"), nomi, dai);
    }
    return viste;
  };
  const std::vector<std::optional<IdentitaFile>> prima = identita(false);
  ASSERT_TRUE(prima[0].has_value());
  EXPECT_EQ(prima[0]->byte, 5u);
  for (std::size_t i = 1; i < nomi.size(); ++i) EXPECT_FALSE(prima[i].has_value()) << nomi[i];
  for (const auto& id : identita(true)) EXPECT_FALSE(id.has_value());
  EXPECT_EQ(identita(false)[0], prima[0]);

  // Rewritten in place, then replaced by a rename with the same length.
  scrivi_tutto(p("dentro") / "a.txt", "alphabet");
  const std::optional<IdentitaFile> riscritto = identita(false)[0];
  EXPECT_NE(riscritto, prima[0]);
  scrivi_tutto(p("dentro") / "nuovo", "ALPHABET");
  fs::rename(p("dentro") / "nuovo", p("dentro") / "a.txt");
  EXPECT_NE(identita(false)[0], riscritto);
}

// Only a plain name of the folder is read from it: one that would lead
// out of it is refused, and the names around it are read all the same; a
// folder that cannot be opened gives its error for every name.
TEST_F(LetturaDisco, HeadsOfAFolderAreReadOnlyByItsOwnNames) {
  fs::create_directories(p("dentro"));
  scrivi_tutto(p("dentro") / "a.txt", "alpha");
  scrivi_tutto(p("segreto"), "secret");
  const std::vector<std::string> nomi = {"a.txt", "../segreto", "..", "", "a.txt"};
  const std::string einval = " error " + std::to_string(EINVAL);
  for (const bool uno_per_uno : {false, true}) {
    SCOPED_TRACE(uno_per_uno ? "one read each" : "the folder held open");
    const auto leggi = [&](const fs::path& cartella, const std::vector<std::string>& quali) {
      std::vector<std::string> visto;
      const auto dai = [&visto](std::size_t i, RisultatoIo<std::string> r) {
        visto.push_back(std::to_string(i) +
                        (r.ok() ? " " + *r : " error " + std::to_string(r.error().codice)));
      };
      if (uno_per_uno) {
        disco_.Disco::leggi_inizi(cartella, quali, 100, dai);
      } else {
        disco_.leggi_inizi(cartella, quali, 100, dai);
      }
      return visto;
    };
    EXPECT_THAT(
        leggi(p("dentro"), nomi),
        ::testing::ElementsAre("0 alpha", "1" + einval, "2" + einval, "3" + einval, "4 alpha"));
    const std::string enoent = " error " + std::to_string(ENOENT);
    EXPECT_THAT(leggi(p("assente"), {"a.txt", "b.txt"}),
                ::testing::ElementsAre("0" + enoent, "1" + enoent));
  }
}

class ScritturaDisco : public ::testing::Test {
 protected:
  prova::CartellaTemporanea tmp_{"ql-disco"};
  DiscoReale disco_;
};

// Opening for a write never goes through a link, never waits on a pipe,
// never empties anything that is not a regular file: the open is refused
// with the name and what stands there, and nothing in the folder changes.
TEST_F(ScritturaDisco, OnlyARegularFileIsOpenedForWriting) {
  const fs::path qui = tmp_.percorso() / "qui";
  const fs::path fuori = tmp_.percorso() / "fuori";
  fs::create_directories(qui);
  fs::create_directories(fuori);
  struct Modo {
    const char* nome;
    Apertura apertura;
  } modi[] = {
      {"replace", Apertura::Sostituisci}, {"append", Apertura::Aggiungi}, {"new", Apertura::Nuovo}};
  int k = 0;
  for (const Modo& m : modi) {
    for (const ql::prova::Piantato& piantato : ql::prova::piantati()) {
      SCOPED_TRACE(std::string(m.nome) + ", " + piantato.cosa);
      const fs::path nome = qui / ("nome" + std::to_string(k));
      const fs::path bersaglio = fuori / ("bersaglio" + std::to_string(k++));
      piantato.metti(nome, bersaglio);
      const auto prima_qui = ql::prova::fotografa(qui);
      const auto prima_fuori = ql::prova::fotografa(fuori);

      // A writer that waited for a reader of the pipe gets one, so that the
      // test ends; the open is then what fails it.
      ql::prova::LettoreTubo lettore;
      auto r = ql::prova::entro(
          30s, [&] { return disco_.apri(nome, m.apertura); }, [&] { lettore.apri(nome); });
      ASSERT_TRUE(r.has_value()) << "the open waited on " << piantato.cosa;
      if (r->ok()) (void)disco_.chiudi(**r);
      ASSERT_FALSE(r->ok());
      if (m.apertura == Apertura::Nuovo) {
        EXPECT_EQ(r->error().codice, EEXIST);
      } else {
        EXPECT_THAT(r->error().text(), ::testing::StartsWith(nome.string() + " is "));
        EXPECT_THAT(r->error().text(), ::testing::HasSubstr("nothing was written to it"));
      }
      EXPECT_EQ(ql::prova::fotografa(qui), prima_qui);
      EXPECT_EQ(ql::prova::fotografa(fuori), prima_fuori);
    }
  }
}

// A named pipe with a reader, and a device, are opened by the system
// without waiting; they are refused all the same, and nothing is written
// into them.
TEST_F(ScritturaDisco, APipeWithAReaderAndADeviceAreRefusedToo) {
  const ql::prova::FifoMuta fifo(tmp_.percorso() / "pipe");
  ql::prova::LettoreTubo lettore;
  lettore.apri(fifo.percorso());
  struct Caso {
    fs::path nome;
    const char* detto;
  } casi[] = {{fifo.percorso(), " is a named pipe (FIFO), not a regular file"},
              {"/dev/null", " is a device, not a regular file"}};
  for (const Caso& c : casi) {
    for (Apertura m : {Apertura::Sostituisci, Apertura::Aggiungi}) {
      SCOPED_TRACE(c.nome.string());
      auto r = disco_.apri(c.nome, m);
      if (r.ok()) (void)disco_.chiudi(*r);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().codice, EINVAL);
      EXPECT_THAT(r.error().text(), ::testing::StartsWith(c.nome.string() + c.detto));
    }
  }
  lettore.chiudi();
}

// A regular file is written as each mode says: replaced, appended to, or
// made new.
TEST_F(ScritturaDisco, ARegularFileIsReplacedOrAppendedTo) {
  const fs::path file = tmp_.percorso() / "file";
  scrivi_tutto(file, "earlier content");
  for (auto [m, atteso] :
       {std::pair{Apertura::Sostituisci, "ab"}, std::pair{Apertura::Aggiungi, "abab"}}) {
    auto fd = disco_.apri(file, m);
    ASSERT_TRUE(fd.ok()) << fd.error().text();
    ASSERT_TRUE(disco_.scrivi(*fd, "ab").ok());
    ASSERT_TRUE(disco_.chiudi(*fd).ok());
    EXPECT_EQ(prova::leggi_tutto(file), atteso);
  }
  auto nuovo = disco_.apri(tmp_.percorso() / "nuovo", Apertura::Nuovo);
  ASSERT_TRUE(nuovo.ok()) << nuovo.error().text();
  ASSERT_TRUE(disco_.chiudi(*nuovo).ok());
  EXPECT_EQ(prova::leggi_tutto(tmp_.percorso() / "nuovo"), "");
}

}  // namespace
}  // namespace ql::library
