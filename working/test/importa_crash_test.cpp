// A drop killed at each step of its disk work, in a child process: Imports
// then holds whole Programs under the names a user sees, and at most a
// hidden temporary of the killed process; the next drop of the same files
// copies them whole.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/stato.h"
#include "core/program.h"
#include "testing/supporto/disco_guasto.h"
#include "testing/supporto/programmi.h"
#include "working/cartella_aperta.h"
#include "working/cartella_lavoro.h"
#include "working/test/prova_servizi.h"

namespace ql::working {
namespace {

namespace fs = std::filesystem;

std::string byte_di(const std::string& nome, uint8_t seme) {
  core::Bytes b = ql::prova::programma(nome, seme).to_bytes();
  return std::string(b.begin(), b.end());
}

std::string leggi_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class ImportaUcciso : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cartella_scegli(ambiente, w.string()).ok());
    for (const auto& [nome, byte] : lasciati) {
      fs::create_directories(giu);
      std::ofstream(giu / nome, std::ios::binary) << byte;
      percorsi.push_back((giu / nome).string());
    }
    // The same file twice: its second copy takes a numbered name.
    percorsi.push_back((giu / "Pad.quiverel").string());
  }

  // Runs the drop with every disk operation going through `disco`.
  void importa(library::Disco& disco) {
    library::Ambiente a = ambiente;
    a.disco = &disco;
    app::Stato stato;
    auto r = importa_file(stato, a, percorsi);
    ASSERT_TRUE(r.ok()) << r.error();
  }

  // Each name in Imports a user sees is a whole dropped file; anything
  // else is a hidden temporary of this test's processes.
  void verifica() {
    std::set<std::string> interi;
    for (const auto& [nome, byte] : lasciati) interi.insert(byte);
    if (!fs::exists(w / "Imports")) return;
    for (const auto& e : fs::directory_iterator(w / "Imports")) {
      const std::string nome = e.path().filename().string();
      if (nome.starts_with('.')) {
        EXPECT_NE(nome.find(".tmp"), std::string::npos) << nome;
        continue;
      }
      EXPECT_TRUE(nome.ends_with(".quiverel")) << nome;
      EXPECT_TRUE(interi.contains(leggi_file(e.path()))) << nome << " is not a whole Program";
    }
  }

  ql::prova::CartellaTemporanea tmp;
  const fs::path w = tmp.percorso() / "w";
  const fs::path giu = tmp.percorso() / "giu";
  library::Ambiente ambiente =
      prova::ambiente_con({{"HOME", (tmp.percorso() / "casa").string()},
                           {"LOCALAPPDATA", (tmp.percorso() / "dati").string()}});
  const std::vector<std::pair<std::string, std::string>> lasciati = {
      {"Pad.quiverel", byte_di("Pad", 1)}, {"Lead.quiverel", byte_di("Lead", 2)}};
  std::vector<std::string> percorsi;
};

TEST_F(ImportaUcciso, AKilledDropLeavesNoFileThatIsNotWhole) {
  std::uint64_t operazioni = 0;
  {
    library::DiscoGuasto contatore(*ambiente.disco, [](std::uint64_t) { return false; });
    importa(contatore);
    operazioni = contatore.operazioni();
    fs::remove_all(w / "Imports");
  }
  ASSERT_GT(operazioni, 10u);
  for (std::uint64_t passo = 1; passo <= operazioni; ++passo) {
    SCOPED_TRACE("killed at disk operation " + std::to_string(passo));
    fs::remove_all(w / "Imports");
    const pid_t figlio = ::fork();
    if (figlio == 0) {
      library::DiscoGuasto guasto(
          *ambiente.disco, [passo](std::uint64_t n) { return n == passo; },
          library::Guasto::Uccidi);
      importa(guasto);
      ::_exit(0);
    }
    int stato = 0;
    ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
    ASSERT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL);
    verifica();
    // The next drop of the same files copies each of them whole.
    library::DiscoReale reale;
    importa(reale);
    verifica();
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace ql::working
