#include "library/avanzi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "library/scrivi_atomico.h"
#include "library/test/aiuti_test.h"

namespace ql::library {
namespace {

namespace fs = std::filesystem;

// The pid of a process that has ended: a child, waited for.
std::int64_t pid_finito() {
  const pid_t figlio = ::fork();
  if (figlio == 0) ::_exit(0);
  int stato = 0;
  ::waitpid(figlio, &stato, 0);
  return figlio;
}

class Avanzi : public ::testing::Test {
 protected:
  // A file at `p` last written `eta` seconds before the test's clock.
  void file(const fs::path& p, std::int64_t eta, const std::string& testo = "part") {
    prova::scrivi_tutto(p, testo);
    data(p, eta);
  }
  void data(const fs::path& p, std::int64_t eta) {
    const timespec quando{static_cast<time_t>(p_.adesso - eta), 0};
    const timespec tempi[2] = {quando, quando};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), tempi, AT_SYMLINK_NOFOLLOW), 0) << p;
  }
  std::set<std::string> rimasti(const fs::path& radice) {
    std::set<std::string> nomi;
    for (auto it = fs::recursive_directory_iterator(radice);
         it != fs::recursive_directory_iterator(); ++it) {
      nomi.insert(it->path().lexically_relative(radice).string());
    }
    return nomi;
  }

  prova::CartellaTemporanea t;
  prova::AmbienteDiProva p_;
  const Ambiente& a() { return p_.ambiente(); }
};

// What the writers of whole files name their temporaries, and nothing else.
TEST_F(Avanzi, TheTemporaryNameAndItsPid) {
  EXPECT_EQ(nome_temporaneo("setlists.txt", 4312), ".setlists.txt.4312.tmp");
  const struct {
    const char* nome;
    std::optional<std::int64_t> pid;
  } casi[] = {
      {".setlists.txt.4312.tmp", 4312},
      {".setlists.txt.4312.tmp-2", 4312},
      {".setlists.txt.4312.tmp-100", 4312},
      {".a.1.tmp", 1},
      {".m3 (2).quiverel.77.tmp", 77},
      {".a-b.txt.77.tmp", 77},
      {".a.txt.77.tmp-101", std::nullopt},
      {".a.txt.77.tmp-1", std::nullopt},
      {".a.txt.77.tmp-02", std::nullopt},
      {".a.txt.77.tmp-", std::nullopt},
      {".a.txt.77.tmp-x", std::nullopt},
      {".a.txt.077.tmp", std::nullopt},
      {".a.txt.0.tmp", std::nullopt},
      {".a.txt.-5.tmp", std::nullopt},
      {".a.txt.x7.tmp", std::nullopt},
      {".a.txt..tmp", std::nullopt},
      {".a.txt.77.tmpx", std::nullopt},
      {".77.tmp", std::nullopt},
      {"..77.tmp", std::nullopt},
      {"a.txt.77.tmp", std::nullopt},
      {".a.txt.1234567890123456789.tmp", std::nullopt},
      {"setlists.txt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(pid_del_temporaneo(c.nome), c.pid) << c.nome;
}

// A leftover goes only when its writer is gone (this process's own id
// counts as gone: nothing of it runs yet) and it has been still for a few
// minutes; in every folder below, links never followed; every other kind
// and name stays as it was.
TEST_F(Avanzi, OnlyStillLeftoversOfEndedWritersGo) {
  const fs::path lib = t.percorso() / "lib";
  const fs::path fuori = t.percorso() / "fuori";
  const std::int64_t vecchio = kEtaAvanzo + 3600;
  file(lib / ".setlists.txt.777.tmp", vecchio);
  file(lib / ".setlists.txt.777.tmp-2", kEtaAvanzo);
  file(lib / "unit" / "objects" / ".ab12.obj.777.tmp", vecchio);
  file(lib / "unit" / "snapshots" / ".2024-02-29_23-59-59.txt.4312.tmp", vecchio);
  file(lib / ".vivo.txt.888.tmp", vecchio);
  file(lib / ".giovane.txt.777.tmp", kEtaAvanzo - 1);
  file(lib / ".futuro.txt.777.tmp", -3600);
  file(lib / "setlists.txt", vecchio);
  file(lib / "a.txt.777.tmp", vecchio);
  file(lib / ".a.txt.777.tmp-101", vecchio);
  file(fuori / "bersaglio.txt", vecchio, "the user's own bytes");
  file(fuori / ".dentro.txt.777.tmp", vecchio);
  fs::create_symlink(fuori / "bersaglio.txt", lib / ".link.txt.777.tmp");
  fs::create_symlink(fuori / "nessuno", lib / ".vuoto.txt.777.tmp");
  fs::create_directory_symlink(fuori, lib / "scorciatoia");
  ASSERT_EQ(::mkfifo((lib / ".tubo.txt.777.tmp").c_str(), 0600), 0);
  fs::create_directories(lib / ".cartella.txt.777.tmp");
  file(lib / ".cartella.txt.777.tmp" / "dentro.txt", vecchio);
  for (const char* n : {".link.txt.777.tmp", ".vuoto.txt.777.tmp", ".tubo.txt.777.tmp",
                        ".cartella.txt.777.tmp", "scorciatoia"}) {
    data(lib / n, vecchio);
  }

  std::vector<std::int64_t> chiesti;
  const std::size_t n = rimuovi_temporanei(a(), lib, [&](std::int64_t pid) {
    chiesti.push_back(pid);
    return pid == 888;
  });
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(rimasti(lib),
            (std::set<std::string>{
                ".a.txt.777.tmp-101", ".cartella.txt.777.tmp", ".cartella.txt.777.tmp/dentro.txt",
                ".futuro.txt.777.tmp", ".giovane.txt.777.tmp", ".link.txt.777.tmp",
                ".tubo.txt.777.tmp", ".vivo.txt.888.tmp", ".vuoto.txt.777.tmp", "a.txt.777.tmp",
                "scorciatoia", "setlists.txt", "unit", "unit/objects", "unit/snapshots"}));
  EXPECT_EQ(rimasti(fuori), (std::set<std::string>{".dentro.txt.777.tmp", "bersaglio.txt"}));
  EXPECT_EQ(prova::leggi_tutto(fuori / "bersaglio.txt"), "the user's own bytes");
  EXPECT_EQ(std::count(chiesti.begin(), chiesti.end(), a().pid), 0);

  // Nothing left to do, and a folder that is not there, answer 0.
  EXPECT_EQ(rimuovi_temporanei(a(), lib, [](std::int64_t p) { return p == 888; }), 0u);
  EXPECT_EQ(rimuovi_temporanei(a(), t.percorso() / "manca"), 0u);
}

// With the system's own answer: a pid a running process holds (this test,
// which is not the program) keeps its files, whoever it is.
TEST_F(Avanzi, APidARunningProcessHoldsKeepsItsFiles) {
  const fs::path lib = t.percorso() / "lib";
  const std::string vivo = std::to_string(::getpid());
  ASSERT_NE(::getpid(), a().pid);
  file(lib / (".vivo.txt." + vivo + ".tmp"), kEtaAvanzo * 10);
  file(lib / (".morto.txt." + std::to_string(pid_finito()) + ".tmp"), kEtaAvanzo * 10);
  EXPECT_EQ(rimuovi_temporanei(a(), lib), 1u);
  EXPECT_EQ(prova::nomi_in(lib), std::vector<std::string>{".vivo.txt." + vivo + ".tmp"});
}

// A number no pid of this system reaches was never a writer's: the file
// under it is the user's own, however much its name looks like a
// temporary's, and stays; just below the limit, it is a leftover.
TEST_F(Avanzi, ANumberBeyondThePidLimitIsNoWritersAndItsFileStays) {
  const fs::path lib = t.percorso() / "lib";
  const std::int64_t limite = pid_massimo(*a().disco);
  ASSERT_GT(limite, 1);
  ASSERT_LE(limite, kPidMassimoDelSistema);
  const struct {
    std::string nome;
    bool resta;
  } casi[] = {
      {".a.txt.99999999999.tmp", true},
      {".b.txt.123456789012345678.tmp", true},
      {".c.txt.99999999999.tmp-2", true},
      {".d.txt." + std::to_string(limite) + ".tmp", true},
      {".e.txt." + std::to_string(kPidMassimoDelSistema) + ".tmp", true},
      {".f.txt." + std::to_string(limite - 1) + ".tmp", false},
      {".g.txt.777.tmp", false},
  };
  std::set<std::string> restano;
  for (const auto& c : casi) {
    file(lib / c.nome, kEtaAvanzo * 10, "the user's own bytes");
    if (c.resta) restano.insert(c.nome);
  }
  EXPECT_EQ(rimuovi_temporanei(a(), lib, [](std::int64_t) { return false; }),
            std::size(casi) - restano.size());
  EXPECT_EQ(rimasti(lib), restano);
}

// The folder named may itself be a link planted there: the walk never
// enters it, nor what it leads to.
TEST_F(Avanzi, ALinkAtTheFolderItselfIsNotFollowed) {
  const fs::path fuori = t.percorso() / "fuori";
  const fs::path lib = t.percorso() / "lib";
  file(fuori / ".setlists.txt.777.tmp", kEtaAvanzo * 10, "the user's own bytes");
  file(fuori / "dentro" / ".b.txt.777.tmp", kEtaAvanzo * 10);
  fs::create_directory_symlink(fuori, lib);
  EXPECT_EQ(rimuovi_temporanei(a(), lib, [](std::int64_t) { return false; }), 0u);
  EXPECT_EQ(rimasti(fuori),
            (std::set<std::string>{".setlists.txt.777.tmp", "dentro", "dentro/.b.txt.777.tmp"}));
  // The same folder named as it is: its leftovers go.
  EXPECT_EQ(rimuovi_temporanei(a(), fuori, [](std::int64_t) { return false; }), 2u);
}

// A run that gets the same id each time finds the names it writes under
// taken by its earlier runs' leftovers: once they are cleared, it writes.
TEST_F(Avanzi, LeftoversOfTheSameIdNoLongerBlockAWrite) {
  const fs::path lib = t.percorso() / "lib";
  const fs::path bersaglio = lib / "setlists.txt";
  const fs::path primo = lib / nome_temporaneo("setlists.txt", a().pid);
  file(primo, kEtaAvanzo * 2);
  for (unsigned n = 2; n <= kNomiTentati; ++n) {
    file(fs::path(primo).concat("-" + std::to_string(n)), kEtaAvanzo * 2);
  }
  auto r = scrivi_atomico(a(), bersaglio, "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), testo_temporanei_presi(primo));
  EXPECT_EQ(r.error().text(),
            lib.string() +
                " already holds .setlists.txt.4312.tmp and the same name followed by -2 "
                "up to -100, the temporary names of this write: leftovers of earlier "
                "runs of this program that were stopped before they finished. Remove "
                "them, then try again");

  EXPECT_EQ(rimuovi_temporanei(a(), lib, [](std::int64_t) { return false; }), kNomiTentati);
  ASSERT_TRUE(scrivi_atomico(a(), bersaglio, "new").ok());
  EXPECT_EQ(prova::nomi_in(lib), std::vector<std::string>{"setlists.txt"});
}

}  // namespace
}  // namespace ql::library
