// write_history: what a write costs once the library holds thousands of
// earlier ones. Two instruments (emulators), each with its own library: one
// holds a single reading, the other the same reading followed by N one-slot
// writes (2,000 unless told), filed as the write run files them: a reduced
// safety copy (a snapshot of all 500 positions, one slot read), the written
// Program in the object store and a finished journal. Each round starts the
// program's side afresh on each instrument, taking turns on who goes first
// so that both see the same load on a shared machine, and times:
// - the start's cached reading (carica_cache): the rows from the newest
//   backup and the journals since;
// - a one-slot write: its plan (prepara_sync, the write sheet) and the
//   write itself (sincronizza: reduced safety copy, journal, write with
//   read-back, the rows rebuilt from the instrument as known).
// Prints the medians and, last, write_history_vs_fresh: plan and write
// after N earlier writes over the same after none.
//
// The emulator answers after 500 µs, the instrument's own pace, unless
// told otherwise: `write_history_bench [latency_us] [earlier_writes]`.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/test/prova_comandi.h"
#include "bench/floor/floor.h"
#include "device/link.h"
#include "library/cartella_dati.h"
#include "library/fotografie.h"
#include "library/giornali.h"
#include "library/tempo.h"
#include "sessions/lettura.h"
#include "sessions/scrittura.h"
#include "testing/emulator/emulator.h"
#include "testing/supporto/cartella_temporanea.h"
#include "testing/supporto/porte.h"
#include "working/presenza.h"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using ql::bench::die;

constexpr int kRounds = 5;
constexpr std::chrono::microseconds kLatenza{500};
constexpr long kScrittureDefault = 2000;
constexpr const char* kUid = "BENCH";
// The slot each measured write renames.
constexpr std::uint16_t kSlotScritto = 250;
// The earlier writes are a minute apart, the last ended a minute ago.
constexpr std::int64_t kPasso = 60;

// The history is filed on a disk that does not wait for the device: the
// thousands of forced writes it takes would cost minutes on a busy disk.
// sync() puts it all on the device before anything is timed.
class DiscoSenzaAttese final : public ql::library::DiscoReale {
 public:
  ql::library::RisultatoIo<void> forza(int) override { return {}; }
  ql::library::RisultatoIo<void> forza_cartella(const ql::library::Percorso&) override {
    return {};
  }
};

// One instrument and its library, as the program finds them at start.
struct Strumento {
  ql::prova::CartellaTemporanea cartella{"ql-bench-history"};
  ql::library::Ambiente ambiente = ql::library::Ambiente::sistema();
  // The clock the earlier writes were filed by.
  std::int64_t secondi_storia = 0;
  DiscoSenzaAttese disco_storia;
  ql::library::Ambiente ambiente_storia = ql::library::Ambiente::sistema();
  std::unique_ptr<ql::testing::Emulator> emu;
  long scritture = 0;
};

// A one-slot write as the write run files it: the reduced safety copy
// (what is known, with `slot` read now), the new Program stored, and the
// journal of its send and read-back, finished.
void scrittura_passata(const ql::library::Libreria& lib, Strumento& s, long k,
                       ql::library::Fotografia& ultima,
                       std::map<std::uint16_t, ql::core::Program>& banco) {
  const auto slot = static_cast<std::uint16_t>((k * 37) % ql::core::kSlotCount);
  auto foto = ql::library::inizia_fotografia(lib, ql::core::kProgramSize, {slot}, &ultima);
  if (!foto.ok()) die(foto.error().text());
  if (!ql::library::aggiungi_alla_fotografia(*foto, slot, banco.at(slot)).ok()) die("snapshot");
  auto completa = ql::library::completa_fotografia(std::move(*foto));
  if (!completa.ok()) die(completa.error().text());
  ultima = std::move(*completa);

  ql::core::Program nuovo = banco.at(slot);
  if (!ql::core::set_name(nuovo, "H" + std::to_string(k)).ok()) die("name");
  const std::uint32_t contatore = ql::core::save_counter_of(nuovo) + 1;
  ql::core::set_save_counter(nuovo, contatore);
  auto chiave = ql::library::metti_oggetto(s.ambiente_storia, ql::library::cartella_oggetti(lib),
                                           nuovo.view(), ql::core::identity_bytes(nuovo));
  if (!chiave.ok()) die(chiave.error().text());
  auto giornale = ql::library::apri_giornale(lib, ultima.nome, {slot});
  if (!giornale.ok()) die(giornale.error().text());
  if (!ql::library::annota_mandato(*giornale, slot, *chiave).ok()) die("journal");
  if (!ql::library::annota_riuscito(*giornale, slot, contatore).ok()) die("journal");
  if (!ql::library::chiudi_giornale(std::move(*giornale)).ok()) die("journal");
  ultima.posizioni[slot] = ql::library::Posizione{*chiave, contatore};
  banco.insert_or_assign(slot, nuovo);
  s.emu->set_slot(slot, nuovo);
  s.secondi_storia += kPasso;
}

// An instrument whose library holds a reading of it and then `scritture`
// one-slot writes, the instrument holding what they wrote.
std::unique_ptr<Strumento> prepara(long scritture, std::chrono::microseconds latenza) {
  auto s = std::make_unique<Strumento>();
  const std::string radice = s->cartella.percorso().string();
  s->ambiente.variabile = [radice](const char* nome) -> std::optional<std::string> {
    if (std::string(nome) == "LOCALAPPDATA") return radice;
    return std::nullopt;
  };
  s->ambiente_storia = s->ambiente;
  s->secondi_storia = ql::library::secondi_adesso(s->ambiente) - (scritture + 2) * kPasso;
  s->ambiente_storia.orologio = [p = s.get()] { return p->secondi_storia; };
  s->ambiente_storia.disco = &s->disco_storia;
  ql::testing::EmulatorOptions options;
  options.latency = latenza;
  auto emulator = ql::testing::Emulator::start(options);
  if (!emulator.ok()) die(emulator.error());
  s->emu = std::move(*emulator);
  s->scritture = scritture;

  auto lib = ql::library::Libreria::crea(ql::library::cartella_dati(s->ambiente), kUid,
                                         s->ambiente_storia);
  if (!lib.ok()) die(lib.error());
  std::map<std::uint16_t, ql::core::Program> banco;
  std::vector<std::uint16_t> tutti;
  for (std::uint16_t slot = 0; slot <= ql::core::kMaxSlot; ++slot) {
    banco.emplace(slot, s->emu->slot(slot));
    tutti.push_back(slot);
  }
  auto foto = ql::library::inizia_fotografia_da_zero(*lib, ql::core::kProgramSize, tutti);
  if (!foto.ok()) die(foto.error().text());
  for (const auto& [slot, prog] : banco) {
    if (!ql::library::aggiungi_alla_fotografia(*foto, slot, prog).ok()) die("snapshot");
  }
  auto lettura = ql::library::completa_fotografia(std::move(*foto));
  if (!lettura.ok()) die(lettura.error().text());
  s->secondi_storia += kPasso;
  ql::library::Fotografia ultima = std::move(*lettura);
  for (long k = 1; k <= scritture; ++k) scrittura_passata(*lib, *s, k, ultima, banco);
  ::sync();
  return s;
}

struct Tempi {
  double cache = 0;
  double piano = 0;
  double scrittura = 0;
};

// The program's side started afresh on `s`: the cached reading, then a
// rename of one slot planned and written, in one run (what the run has read
// of the library it keeps, as the program does).
Tempi un_giro(Strumento& s, int giro) {
  ql::app::ProvaComandi p;
  ql::app::Stato& stato = p.stato();
  *stato.uid_scheda.blocca() = kUid;
  // The program's own surroundings at a start: nothing of the library
  // read yet.
  ql::library::Ambiente ambiente = s.ambiente;
  ql::library::MemoriaNumeri numeri;
  ambiente.numeri = &numeri;
  ql::sessions::Servizi servizi;
  servizi.ambiente = &ambiente;
  const std::string path = s.emu->port_path();
  servizi.porte = ql::prova::elenco_fisso({ql::prova::porta_usb(path, std::string(kUid))});
  Tempi t;
  auto inizio = Clock::now();
  auto cache = ql::sessions::carica_cache(stato, servizi);
  t.cache = Millis(Clock::now() - inizio).count();
  if (!cache.ok()) die(cache.error());
  if (!cache->lettura) die("the cached reading found no backup");
  if (!stato.origine_strumento.blocca()->in_dubbio.empty()) die("slots in doubt at start");

  auto link = ql::device::InstrumentLink::open(ql::device::PortCandidate{path, std::string(kUid)});
  if (!link.ok()) die(link.error().text());
  ql::working::metti_link(*stato.collegamento.blocca(), std::move(*link));
  {
    auto lavoro = stato.banco_lavoro.blocca();
    ql::core::Program& prog = lavoro->at(kSlotScritto);
    if (!ql::core::set_name(prog, "Bench " + std::to_string(giro)).ok()) die("name");
  }

  inizio = Clock::now();
  auto piano = ql::sessions::prepara_sync(stato, servizi);
  t.piano = Millis(Clock::now() - inizio).count();
  if (!piano.ok()) die(piano.error());
  inizio = Clock::now();
  auto esito = ql::sessions::sincronizza(stato, p.app(), servizi, false, piano->impronta);
  t.scrittura = Millis(Clock::now() - inizio).count();
  if (!esito.ok()) die(esito.error());
  if (esito->scritte != 1) die("the write did not write its one slot");
  stato.collegamento.blocca()->reset();
  ++s.scritture;
  return t;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::microseconds latenza =
      argc > 1 ? std::chrono::microseconds(std::atoll(argv[1])) : kLatenza;
  const long scritture = argc > 2 ? std::atol(argv[2]) : kScrittureDefault;
  if (scritture < 0) die("the number of earlier writes cannot be negative");

  const auto inizio = Clock::now();
  std::unique_ptr<Strumento> vissuto = prepara(scritture, latenza);
  const double preparazione = std::chrono::duration<double>(Clock::now() - inizio).count();

  std::vector<double> cache_nuovo, cache_vissuto, scrittura_nuovo, scrittura_vissuto;
  std::vector<double> piano_nuovo, piano_vissuto;
  for (int giro = 0; giro < kRounds; ++giro) {
    // A library with no earlier write, each round: the same as the first
    // write after a reading.
    std::unique_ptr<Strumento> nuovo = prepara(0, latenza);
    Tempi n, v;
    if (giro % 2 == 0) {
      n = un_giro(*nuovo, giro);
      v = un_giro(*vissuto, giro);
    } else {
      v = un_giro(*vissuto, giro);
      n = un_giro(*nuovo, giro);
    }
    cache_nuovo.push_back(n.cache);
    cache_vissuto.push_back(v.cache);
    piano_nuovo.push_back(n.piano);
    piano_vissuto.push_back(v.piano);
    scrittura_nuovo.push_back(n.piano + n.scrittura);
    scrittura_vissuto.push_back(v.piano + v.scrittura);
  }
  std::printf("latency_us %lld\n", static_cast<long long>(latenza.count()));
  std::printf("earlier_writes %ld\n", scritture);
  std::printf("history_made_seconds %.1f\n", preparazione);
  std::printf("rounds %d\n", kRounds);
  std::printf("cache_fresh_ms %.1f\n", mediana(cache_nuovo));
  std::printf("cache_history_ms %.1f\n", mediana(cache_vissuto));
  std::printf("plan_fresh_ms %.1f\n", mediana(piano_nuovo));
  std::printf("plan_history_ms %.1f\n", mediana(piano_vissuto));
  std::printf("write_fresh_ms %.1f\n", mediana(scrittura_nuovo));
  std::printf("write_history_ms %.1f\n", mediana(scrittura_vissuto));
  std::printf("cache_history_vs_fresh %.3f\n", mediana(cache_vissuto) / mediana(cache_nuovo));
  std::printf("write_history_vs_fresh %.3f\n",
              mediana(scrittura_vissuto) / mediana(scrittura_nuovo));
  return 0;
}
