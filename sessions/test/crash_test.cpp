// A write run killed with SIGKILL at several points of its journal and
// object writes: afterwards the journal shows the run unfinished, the write
// plan reports it, and every planned slot of the instrument holds either its
// old Program, kept in the safety copy, or its new one.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// A running child: its id, the write end of its input, the read end of
// its output.
struct Figlio {
  pid_t pid = -1;
  int ingresso = -1;
  int uscita = -1;
};

Figlio avvia_figlio(const std::string& porta, const std::string& dati, const std::string& quando) {
  std::vector<std::string> args = {QL_CRASH_CHILD, porta, dati, kUid, quando};
  for (std::uint16_t s : slot_del_piano()) args.push_back(std::to_string(s));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fuori[2];
  int dentro[2];
  EXPECT_EQ(pipe2(fuori, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(dentro, O_CLOEXEC), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fuori[1], STDOUT_FILENO);
    dup2(dentro[0], STDIN_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fuori[1]);
  close(dentro[0]);
  return {pid, dentro[1], fuori[0]};
}

// Everything the child prints until it closes its output, and how it ended.
Esito attendi_figlio(Figlio& f) {
  if (f.ingresso >= 0) close(f.ingresso);
  Esito e;
  char buf[4096];
  for (ssize_t n; (n = read(f.uscita, buf, sizeof buf)) > 0;)
    e.uscita.append(buf, static_cast<std::size_t>(n));
  close(f.uscita);
  waitpid(f.pid, &e.stato, 0);
  return e;
}

// The child's output up to and including the line `riga`; all of it when
// the child ends first.
std::string leggi_fino_a(const Figlio& f, const std::string& riga) {
  std::string letto;
  char c;
  while (read(f.uscita, &c, 1) == 1) {
    letto += c;
    if (letto.ends_with(riga + "\n")) break;
  }
  return letto;
}

Esito esegui_figlio(const std::string& porta, const std::string& dati, std::uint64_t uccidi) {
  Figlio f = avvia_figlio(porta, dati, std::to_string(uccidi));
  return attendi_figlio(f);
}

std::uint64_t valore(const std::string& uscita, const std::string& chiave) {
  auto at = uscita.find(chiave + " ");
  if (at == std::string::npos) return 0;
  return std::strtoull(uscita.c_str() + at + chiave.size() + 1, nullptr, 10);
}

// The last whole line of a text, without its line end.
std::string ultima_riga(const std::string& testo) {
  if (!testo.ends_with('\n')) return "";
  const auto inizio = testo.rfind('\n', testo.size() - 2);
  return testo.substr(inizio == std::string::npos ? 0 : inizio + 1,
                      testo.size() - 1 - (inizio == std::string::npos ? 0 : inizio + 1));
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
    const std::vector<std::filesystem::path> giornali = this->giornali();
    ASSERT_EQ(giornali.size(), 1u);
    std::string testo = prova_leggi(giornali[0]);
    // A line the kill cut short records nothing: the run acts on a line
    // only once it is on disk whole.
    if (!testo.empty() && !testo.ends_with('\n')) testo.erase(testo.rfind('\n') + 1);
    std::istringstream in(testo);
    std::string backup;
    std::set<std::uint16_t> ok, saltati, mandati;
    for (std::string r; std::getline(in, r);) {
      EXPECT_NE(r.rfind("finished", 0), 0u) << "the killed run must stay unfinished";
      if (r.rfind("backup ", 0) == 0) backup = r.substr(7);
      auto slot = [&](std::size_t at) {
        return static_cast<std::uint16_t>(std::stoi(r.substr(at, 3)));
      };
      if (r.rfind("sent ", 0) == 0) mandati.insert(slot(5));
      if (r.rfind("ok ", 0) == 0) ok.insert(slot(3));
      if (r.rfind("skip ", 0) == 0) saltati.insert(slot(5));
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

    // The program, started again, shows what the instrument holds as far
    // as it is known (the snapshot, and what the killed run read back),
    // flags the slots sent and never read back, and reports the stopped
    // write at once.
    app::ProvaComandi p;
    nlohmann::json cache;
    ASSERT_NO_FATAL_FAILURE(avvia_programma(p, &cache));
    std::vector<std::uint16_t> in_dubbio;
    for (std::uint16_t s : mandati) {
      if (!ok.count(s) && !saltati.count(s)) in_dubbio.push_back(s);
    }
    const app::Banco strumento = *p.stato().banco_strumento.blocca();
    ASSERT_EQ(strumento.size(), 500u);
    for (const auto& riga : cache["righe"]) {
      const std::uint16_t s = riga["slot"];
      const bool dubbio = std::count(in_dubbio.begin(), in_dubbio.end(), s) != 0;
      EXPECT_EQ(riga["in_dubbio"], dubbio) << s;
      EXPECT_TRUE(strumento.at(s) == (ok.count(s) != 0 ? emu_->slot(s) : prima_.at(s))) << s;
    }
    auto piano = p.chiama("prepara_sync");
    ASSERT_TRUE(piano.ok()) << piano.error();
    const auto& interrotta = (*piano)["interrotta"];
    ASSERT_FALSE(interrotta.is_null());
    EXPECT_EQ(cache["interrotta"], interrotta);
    EXPECT_EQ(interrotta["backup"], backup);
    EXPECT_EQ(interrotta["confermate"], ok.size() + saltati.size());
    EXPECT_EQ(interrotta["in_dubbio"], nlohmann::json(in_dubbio));
    // Counted within the slots that write planned, not the whole memory.
    const std::size_t pianificate = slot_del_piano().size();
    EXPECT_EQ(interrotta["pianificate"], pianificate);
    EXPECT_EQ(interrotta["da_rifare"], pianificate - ok.size() - saltati.size());
    EXPECT_EQ(interrotta["stessa_esecuzione"], false);
    // The Programs it renamed or left in doubt are, under their old names,
    // only in the backup now.
    std::size_t mancanti = 0;
    for (std::uint16_t s : slot_del_piano()) {
      const bool dubbio = std::count(in_dubbio.begin(), in_dubbio.end(), s) != 0;
      if ((ok.count(s) != 0 || dubbio) && !core::name_of(prima_.at(s)).empty()) ++mancanti;
    }
    EXPECT_EQ(interrotta["mancanti"].size(), mancanti);
    // Its changes ended with the process that was writing them: nothing is
    // pending here, so nothing is offered to carry on, and the record closes.
    EXPECT_EQ(interrotta["da_continuare"], false);
    EXPECT_EQ((*piano)["da_scrivere"], 0);
    EXPECT_EQ(interrotta["giornale"], giornali[0].filename().string());
    auto chiuso =
        p.chiama("chiudi_interrotta", nlohmann::json{{"giornale", interrotta["giornale"]}});
    ASSERT_TRUE(chiuso.ok()) << chiuso.error();
    EXPECT_EQ(ultima_riga(prova_leggi(giornali[0])).rfind("closed ", 0), 0u);
    auto ancora = p.chiama("prepara_sync");
    ASSERT_TRUE(ancora.ok()) << ancora.error();
    EXPECT_TRUE((*ancora)["interrotta"].is_null());
  }

  // Another copy of the program, without the instrument, started on the
  // unit's last reading; `cache`, when given, gets its answer.
  void avvia_programma(app::ProvaComandi& p, nlohmann::json* risposta = nullptr) {
    Servizi servizi;
    servizi.ambiente = &ambiente_;
    servizi.porte = [] {
      return Result<std::vector<platform::SerialPortInfo>, platform::SerialError>(
          std::vector<platform::SerialPortInfo>{});
    };
    registra_comandi(p.tabella(), servizi);
    *p.stato().uid_scheda.blocca() = kUid;
    auto cache = p.chiama("carica_cache");
    ASSERT_TRUE(cache.ok() && !cache->is_null());
    if (risposta != nullptr) *risposta = nlohmann::json::parse(cache->dump());
  }

  std::vector<std::filesystem::path> giornali() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(unita() / "giornali", ec))
      out.push_back(e.path());
    return out;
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

// A write still running in another copy of the program holds its journal:
// this copy's plan does not take it for one cut short and cannot close its
// record; once the write finishes, there is nothing to report either.
TEST_F(Crash, AWriteStillRunningElsewhereIsNotInterrupted) {
  const auto [prima, dopo] = conta_operazioni();
  ASSERT_GT(dopo, prima + 22);
  Figlio f = avvia_figlio(emu_->port_path(), dati_.string(), "hold:" + std::to_string(dopo - 22));
  // However this test ends, the child does not outlive it.
  struct Fine {
    Figlio& f;
    ~Fine() {
      if (f.pid > 0) {
        kill(f.pid, SIGKILL);
        (void)attendi_figlio(f);
      }
    }
  } fine{f};
  const std::string fin_qui = leggi_fino_a(f, "held");
  ASSERT_TRUE(fin_qui.ends_with("held\n")) << fin_qui;
  const auto trovati = giornali();
  ASSERT_EQ(trovati.size(), 1u);
  const std::string a_meta = prova_leggi(trovati[0]);
  ASSERT_NE(a_meta.find("\nok "), std::string::npos) << a_meta;
  ASSERT_EQ(a_meta.find("finished"), std::string::npos) << a_meta;

  app::ProvaComandi p;
  ASSERT_NO_FATAL_FAILURE(avvia_programma(p));
  auto piano = p.chiama("prepara_sync");
  ASSERT_TRUE(piano.ok()) << piano.error();
  EXPECT_TRUE((*piano)["interrotta"].is_null()) << (*piano)["interrotta"].dump();
  const std::string nome = trovati[0].filename().string();
  auto chiuso = p.chiama("chiudi_interrotta", nlohmann::json{{"giornale", nome}});
  ASSERT_FALSE(chiuso.ok());
  EXPECT_EQ(chiuso.error(),
            "The record of that write (" + nome + ") belongs to a write that is still running");
  EXPECT_EQ(prova_leggi(trovati[0]), a_meta);

  Esito e = attendi_figlio(f);
  f.pid = -1;
  ASSERT_TRUE(WIFEXITED(e.stato) && WEXITSTATUS(e.stato) == 0) << e.uscita;
  EXPECT_NE(e.uscita.find("\"scritte\":12"), std::string::npos) << e.uscita;
  EXPECT_EQ(ultima_riga(prova_leggi(trovati[0])).rfind("finished ", 0), 0u);
  auto dopo_la_fine = p.chiama("prepara_sync");
  ASSERT_TRUE(dopo_la_fine.ok()) << dopo_la_fine.error();
  EXPECT_TRUE((*dopo_la_fine)["interrotta"].is_null());
}

// The next start after a write that finished shows what it wrote, save
// counters as read back, with nothing in doubt and nothing to report.
TEST_F(Crash, TheNextStartAfterAFinishedWriteShowsWhatItWrote) {
  Esito e = esegui_figlio(emu_->port_path(), dati_.string(), 0);
  ASSERT_TRUE(WIFEXITED(e.stato) && WEXITSTATUS(e.stato) == 0) << e.uscita;
  app::ProvaComandi p;
  nlohmann::json cache;
  ASSERT_NO_FATAL_FAILURE(avvia_programma(p, &cache));
  EXPECT_TRUE(cache["interrotta"].is_null());
  const app::Banco strumento = *p.stato().banco_strumento.blocca();
  ASSERT_EQ(strumento.size(), 500u);
  for (const auto& [s, prog] : strumento) EXPECT_TRUE(prog == emu_->slot(s)) << s;
  for (std::uint16_t s : slot_del_piano()) {
    EXPECT_EQ(cache["righe"][s]["nome"], "Crash " + core::slot_text(s));
  }
  for (const auto& riga : cache["righe"]) EXPECT_EQ(riga["in_dubbio"], false);
}

// Disk operations before the end of the run: the finished line cut in half,
// sent and ok lines of slots near the end, the middle and the start.
INSTANTIATE_TEST_SUITE_P(Punti, CrashAl, ::testing::Values(3, 9, 22, 41));

}  // namespace
}  // namespace ql::sessions
