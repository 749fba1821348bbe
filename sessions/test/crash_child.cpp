// The engine side of the crash test, as a process of its own that the test
// kills: it loads the unit's newest snapshot into the banks, renames the
// listed slots in the working bank and writes them to the instrument.
//
//   sessions_crash_child <port> <data folder> <board uid> <kill at> <slot>...
//
// With <kill at> above 0 the process kills itself (SIGKILL) at that
// disk operation of the library. "hold:N" instead stops the run before
// that operation, prints "held", and goes on once its input is closed: a
// write still running, for as long as the test wants. Prints
// "ops_before N" before the write, then "ops_after N" and the answer or
// "error: " and the text.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/test/prova_comandi.h"
#include "library/ambiente.h"
#include "library/disco.h"
#include "sessions/comandi.h"
#include "testing/supporto/disco_guasto.h"
#include "testing/supporto/porte.h"

int main(int argc, char** argv) {
  using namespace ql;
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <port> <data folder> <uid> <kill at> <slot>...\n", argv[0]);
    return 2;
  }
  const std::string porta = argv[1];
  const std::string dati = argv[2];
  const std::string uid = argv[3];
  const std::string quando = argv[4];
  const bool tieni = quando.rfind("hold:", 0) == 0;
  const std::uint64_t passo = std::strtoull(quando.c_str() + (tieni ? 5 : 0), nullptr, 10);
  const std::uint64_t uccidi = tieni ? 0 : passo;
  std::vector<std::uint16_t> slot;
  for (int i = 5; i < argc; ++i) slot.push_back(static_cast<std::uint16_t>(std::atoi(argv[i])));

  library::DiscoReale reale;
  library::DiscoGuasto disco(
      reale,
      [uccidi, tieni, passo](std::uint64_t n) {
        if (tieni && n == passo) {
          std::printf("held\n");
          std::fflush(stdout);
          for (int c; (c = std::getchar()) != EOF;) {}
        }
        return uccidi > 0 && n == uccidi;
      },
      library::Guasto::Uccidi);
  library::Ambiente ambiente = library::Ambiente::sistema();
  ambiente.disco = &disco;
  ambiente.variabile = [dati](const char* nome) -> std::optional<std::string> {
    if (std::string(nome) == "LOCALAPPDATA") return dati;
    return std::nullopt;
  };
  sessions::Servizi servizi;
  servizi.ambiente = &ambiente;
  servizi.porte = ql::prova::elenco_fisso({ql::prova::porta_usb(porta, uid)});

  app::ProvaComandi p;
  sessions::registra_comandi(p.tabella(), servizi);
  *p.stato().uid_scheda.blocca() = uid;
  auto cache = p.chiama("carica_cache");
  if (!cache.ok() || cache->is_null()) {
    std::printf("error: no snapshot to start from\n");
    return 1;
  }
  {
    auto lavoro = p.stato().banco_lavoro.blocca();
    for (std::uint16_t s : slot) {
      core::Program nuovo = lavoro->at(s);
      (void)core::set_name(nuovo, "Crash " + core::slot_text(s));
      lavoro->insert_or_assign(s, nuovo);
    }
  }
  auto piano = p.chiama("prepara_sync");
  if (!piano.ok()) {
    std::printf("error: %s\n", piano.error().c_str());
    return 1;
  }
  std::printf("ops_before %llu\n", static_cast<unsigned long long>(disco.operazioni()));
  std::fflush(stdout);
  auto r =
      p.chiama("sincronizza", nlohmann::json{{"forza", false}, {"impronta", (*piano)["impronta"]}});
  std::printf("ops_after %llu\n", static_cast<unsigned long long>(disco.operazioni()));
  if (!r.ok()) {
    std::printf("error: %s\n", r.error().c_str());
    return 1;
  }
  std::printf("%s\n", r->dump().c_str());
  return 0;
}
