// A write run killed with SIGKILL at several points of its journal and
// object writes: afterwards the journal shows the run unfinished, the write
// plan reports it, and every planned slot of the instrument holds either its
// old Program, kept in the safety copy, or its new one.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/test/prova_comandi.h"
#include "library/cartella_dati.h"
#include "library/fotografie.h"
#include "sessions/comandi.h"
#include "testing/emulator/emulator.h"
#include "testing/supporto/cartella_temporanea.h"

namespace ql::sessions {
namespace {

constexpr const char* kUid = "CRASHBOARD";
constexpr std::uint64_t kSeme = 7;

std::vector<std::uint16_t> slot_del_piano() {
  std::vector<std::uint16_t> out;
  for (std::uint16_t i = 0; i < 12; ++i) out.push_back(static_cast<std::uint16_t>(3 + 37 * i));
  return out;
}

struct Esito {
  int stato = 0;
  std::string uscita;
};

Esito esegui_figlio(const std::string& porta, const std::string& dati, std::uint64_t uccidi) {
  std::vector<std::string> args = {QL_CRASH_CHILD, porta, dati, kUid, std::to_string(uccidi)};
  for (std::uint16_t s : slot_del_piano()) args.push_back(std::to_string(s));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int tubo[2];
  EXPECT_EQ(pipe(tubo), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(tubo[1], STDOUT_FILENO);
    close(tubo[0]);
    close(tubo[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(tubo[1]);
  Esito e;
  char buf[4096];
  for (ssize_t n; (n = read(tubo[0], buf, sizeof buf)) > 0;)
    e.uscita.append(buf, static_cast<std::size_t>(n));
  close(tubo[0]);
  waitpid(pid, &e.stato, 0);
  return e;
}

std::uint64_t valore(const std::string& uscita, const std::string& chiave) {
  auto at = uscita.find(chiave + " ");
  if (at == std::string::npos) return 0;
  return std::strtoull(uscita.c_str() + at + chiave.size() + 1, nullptr, 10);
}

class Crash : public ::testing::Test {
 public:
  void SetUp() override {
    dati_ = temporanea_.percorso();
    ambiente_ = library::Ambiente::sistema();
    ambiente_.variabile = [d = dati_.string()](const char* nome) -> std::optional<std::string> {
      if (std::string(nome) == "LOCALAPPDATA") return d;
      return std::nullopt;
    };
    testing::EmulatorOptions o;
    o.seed = kSeme;
    auto emu = testing::Emulator::start(o);
    ASSERT_TRUE(emu.ok()) << emu.error();
    emu_ = std::move(*emu);
    // The unit's last reading, as the program would have kept it.
    auto lib = library::Libreria::crea(library::cartella_dati(ambiente_), kUid, ambiente_);
    ASSERT_TRUE(lib.ok());
    std::vector<std::uint16_t> tutti;
    for (std::uint16_t s = 0; s <= core::kMaxSlot; ++s) {
      prima_.emplace(s, emu_->slot(s));
      tutti.push_back(s);
    }
    auto foto = library::inizia_fotografia_da_zero(*lib, core::kProgramSize, tutti);
    ASSERT_TRUE(foto.ok());
    for (const auto& [s, p] : prima_)
      ASSERT_TRUE(library::aggiungi_alla_fotografia(*foto, s, p).ok());
    ASSERT_TRUE(library::completa_fotografia(std::move(*foto)).ok());
  }

  void TearDown() override { emu_.reset(); }

  library::Percorso unita() const { return library::cartella_dati(ambiente_) / kUid; }

  // After the kill: the journal, the instrument and the library agree.
  void verifica_dopo_il_colpo() {
    std::vector<std::filesystem::path> giornali;
    for (const auto& e : std::filesystem::directory_iterator(unita() / "giornali"))
      giornali.push_back(e.path());
    ASSERT_EQ(giornali.size(), 1u);
    std::istringstream in(prova_leggi(giornali[0]));
    std::string backup;
    std::set<std::uint16_t> ok, mandati, esiti;
    for (std::string r; std::getline(in, r);) {
      EXPECT_NE(r.rfind("finished", 0), 0u) << "the killed run must stay unfinished";
      if (r.rfind("backup ", 0) == 0) backup = r.substr(7);
      auto slot = [&](std::size_t at) {
        return static_cast<std::uint16_t>(std::stoi(r.substr(at, 3)));
      };
      if (r.rfind("sent ", 0) == 0) mandati.insert(slot(5));
      if (r.rfind("ok ", 0) == 0) {
        ok.insert(slot(3));
        esiti.insert(slot(3));
      }
      if (r.rfind("skip ", 0) == 0 || r.rfind("fail ", 0) == 0) esiti.insert(slot(5));
    }
    ASSERT_FALSE(backup.empty());

    auto lib = library::Libreria::crea(library::cartella_dati(ambiente_), kUid, ambiente_);
    ASSERT_TRUE(lib.ok());
    std::optional<library::Fotografia> copia;
    for (auto& f : library::elenca_fotografie(*lib)) {
      if (f.nome == backup) copia = f;
    }
    ASSERT_TRUE(copia.has_value()) << backup;
    for (std::uint16_t s : slot_del_piano()) {
      core::Program vecchio = prima_.at(s);
      core::Program nuovo = vecchio;
      ASSERT_TRUE(core::set_name(nuovo, "Crash " + core::slot_text(s)).ok());
      const core::Program ora = emu_->slot(s);
      const bool e_vecchio = !core::compare(ora, vecchio).any();
      const bool e_nuovo = !core::compare(ora, nuovo).any();
      EXPECT_TRUE(e_vecchio || e_nuovo) << "slot " << s;
      if (ok.count(s) != 0) {
        EXPECT_TRUE(e_nuovo) << "slot " << s;
      }
      auto tenuto = library::programma_da_fotografia(*lib, *copia, s);
      ASSERT_TRUE(tenuto.ok()) << tenuto.error().text();
      EXPECT_FALSE(core::compare(*tenuto, vecchio).any()) << "slot " << s;
    }

    // The program, started again, reports the stopped write.
    Servizi servizi;
    servizi.ambiente = &ambiente_;
    servizi.porte = [] {
      return Result<std::vector<platform::SerialPortInfo>, platform::SerialError>(
          std::vector<platform::SerialPortInfo>{});
    };
    app::ProvaComandi p;
    registra_comandi(p.tabella(), servizi);
    *p.stato().uid_scheda.blocca() = kUid;
    auto cache = p.chiama("carica_cache");
    ASSERT_TRUE(cache.ok() && !cache->is_null());
    auto piano = p.chiama("prepara_sync");
    ASSERT_TRUE(piano.ok()) << piano.error();
    const auto& interrotta = (*piano)["interrotta"];
    ASSERT_FALSE(interrotta.is_null());
    EXPECT_EQ(interrotta["backup"], backup);
    EXPECT_EQ(interrotta["confermate"], ok.size());
    std::vector<std::uint16_t> in_dubbio;
    for (std::uint16_t s : mandati) {
      if (!esiti.count(s)) in_dubbio.push_back(s);
    }
    EXPECT_EQ(interrotta["in_dubbio"], nlohmann::json(in_dubbio));
  }

  static std::string prova_leggi(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  ql::prova::CartellaTemporanea temporanea_{"ql-crash"};
  std::filesystem::path dati_;
  library::Ambiente ambiente_;
  std::unique_ptr<testing::Emulator> emu_;
  app::Banco prima_;
};

// The disk operations of one whole run, counted on a run that is not killed.
std::pair<std::uint64_t, std::uint64_t> conta_operazioni() {
  static std::pair<std::uint64_t, std::uint64_t> conte = [] {
    struct Conta : Crash {
      void TestBody() override {}
    } prova;
    prova.SetUp();
    Esito e = esegui_figlio(prova.emu_->port_path(), prova.dati_.string(), 0);
    EXPECT_TRUE(WIFEXITED(e.stato) && WEXITSTATUS(e.stato) == 0) << e.uscita;
    EXPECT_NE(e.uscita.find("\"scritte\":12"), std::string::npos) << e.uscita;
    auto r = std::make_pair(valore(e.uscita, "ops_before"), valore(e.uscita, "ops_after"));
    prova.TearDown();
    return r;
  }();
  return conte;
}

class CrashAl : public Crash, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(CrashAl, KilledWriteLeavesOldOrNewAndAReportedJournal) {
  const auto [prima, dopo] = conta_operazioni();
  ASSERT_GT(dopo, prima + GetParam());
  // Counted back from the end: the write loop's disk work (journal lines)
  // is the last of the run and always the same, whatever the order of the
  // object writes that overlap the safety copy.
  const std::uint64_t uccidi = dopo - GetParam();
  Esito e = esegui_figlio(emu_->port_path(), dati_.string(), uccidi);
  ASSERT_TRUE(WIFSIGNALED(e.stato) && WTERMSIG(e.stato) == SIGKILL) << e.uscita;
  verifica_dopo_il_colpo();
}

// Disk operations before the end of the run: the finished line cut in half,
// sent and ok lines of slots near the end, the middle and the start.
INSTANTIATE_TEST_SUITE_P(Punti, CrashAl, ::testing::Values(3, 9, 22, 41));

}  // namespace
}  // namespace ql::sessions
