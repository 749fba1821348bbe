// file_enormi: a sparse file of 1 GiB (or the size given, in MiB) in the
// place of each kind of stored file, put before the reader the program uses
// for it (settings, list of instruments, Set Lists, manifest, journal,
// object, a .quiverel file of the working folder). Each reader runs in a
// child process of its own, so that the child's peak memory, less that of a
// child that reads nothing, is what the reader added. Prints one line per
// kind (seconds, added MB, what the reader answered) and, last,
// file_enormi_slowest_ms.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/stato.h"
#include "library/cartella_dati.h"
#include "library/fotografie.h"
#include "library/giornali.h"
#include "library/liste.h"
#include "library/oggetti.h"
#include "sessions/registro_file.h"
#include "testing/supporto/cartella_temporanea.h"
#include "working/cartella_aperta.h"
#include "working/cartella_lavoro.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Caso {
  const char* tipo;
  fs::path file;
  std::function<std::string()> leggi;
};

struct Misura {
  double secondi = 0;
  long picco_kb = 0;
  std::string risposta;
};

// Runs `f` in a child; its time, its peak memory and the first line of its answer.
Misura nel_figlio(const std::function<std::string()>& f) {
  int tubo[2];
  if (::pipe(tubo) != 0) std::exit(2);
  const pid_t figlio = ::fork();
  if (figlio == 0) {
    ::close(tubo[0]);
    const auto t0 = Clock::now();
    std::string risposta = f ? f() : "";
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const std::string riga = std::to_string(s) + " " + risposta.substr(0, risposta.find('\n'));
    (void)!::write(tubo[1], riga.data(), riga.size());
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string letto;
  char buf[512];
  for (ssize_t n; (n = ::read(tubo[0], buf, sizeof buf)) > 0;) letto.append(buf, n);
  ::close(tubo[0]);
  int stato = 0;
  rusage uso{};
  ::wait4(figlio, &stato, 0, &uso);
  Misura m;
  m.picco_kb = uso.ru_maxrss;
  const auto spazio = letto.find(' ');
  m.secondi = std::atof(letto.substr(0, spazio).c_str());
  if (spazio != std::string::npos) m.risposta = letto.substr(spazio + 1);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::uint64_t dimensione = mib << 20;
  ql::prova::CartellaTemporanea tmp{"ql-file-enormi"};
  ql::library::Ambiente a = ql::library::Ambiente::sistema();
  a.variabile = [dir = tmp.percorso().string()](const char* nome) -> std::optional<std::string> {
    if (std::string_view(nome) == "HOME") return dir;
    return std::nullopt;
  };
  const fs::path radice = ql::library::cartella_dati(a);
  auto lib = ql::library::Libreria::crea(radice, "BOARD01", a);
  if (!lib.ok()) return 2;
  const fs::path unita = ql::library::percorso_unita(*lib);
  const auto chiave = ql::library::impronta_di(std::string_view("a Program"));
  const fs::path programmi = tmp.percorso() / "programs";
  const fs::path manifesto = unita / "snapshots" / "2024-01-01_00-00-00.txt";
  const fs::path giornale = unita / "journals" / "2024-01-01_00-00-00.txt";

  const std::vector<Caso> casi = {
      {"settings", radice / "impostazioni.txt",
       [&]() -> std::string {
         return ql::working::leggi_cartella_lavoro(a) ? "a folder" : "no folder";
       }},
      {"list-of-instruments", radice / "unita.txt",
       [&]() -> std::string {
         auto l = ql::sessions::leggi_file_registro(a, radice);
         return l.errore ? l.errore->text() : l.illeggibile.value_or("read");
       }},
      {"setlists", unita / "setlists.txt",
       [&]() -> std::string {
         auto l = ql::library::carica_liste(*lib);
         return l.ok() ? "nine empty lists" : l.error();
       }},
      {"manifest", manifesto,
       [&]() -> std::string {
         auto f = ql::library::leggi_manifesto(a, manifesto);
         return f.ok() ? "a snapshot" : f.error().text();
       }},
      {"journal", giornale,
       [&]() -> std::string {
         return ql::library::leggi_giornale(a, giornale) ? "a journal" : "no journal";
       }},
      {"object", ql::library::percorso_oggetto(ql::library::cartella_oggetti(*lib), chiave),
       [&]() -> std::string {
         auto o = ql::library::prendi_oggetto(a, ql::library::cartella_oggetti(*lib), chiave);
         return o.ok() ? "an object" : o.error().text();
       }},
      {"quiverel-file", programmi / "001 Pad.quiverel",
       [&]() -> std::string {
         ql::app::Stato stato;
         auto e = ql::working::apri_cartella(stato, a, programmi.string());
         return e.ok() ? std::to_string(e->saltati) + " skipped" : e.error();
       }},
  };
  for (const Caso& c : casi) {
    fs::create_directories(c.file.parent_path());
    std::ofstream(c.file, std::ios::binary) << "x";
    fs::resize_file(c.file, dimensione);
  }

  const Misura base = nel_figlio(nullptr);
  double piu_lento = 0;
  std::printf("%-20s %9s %9s  %s\n", "kind", "seconds", "added_MB", "answer");
  for (const Caso& c : casi) {
    const Misura m = nel_figlio(c.leggi);
    const double aggiunti = static_cast<double>(m.picco_kb - base.picco_kb) / 1024.0;
    std::printf("%-20s %9.4f %9.1f  %s\n", c.tipo, m.secondi, aggiunti, m.risposta.c_str());
    piu_lento = std::max(piu_lento, m.secondi);
  }
  std::printf("file_enormi_slowest_ms %.3f\n", piu_lento * 1000.0);
  return 0;
}
