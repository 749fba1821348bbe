// write: 50 changed slots written by the session write run (reduced safety
// copy, journal, objects, write with read-back) against the emulator, and
// the same request/reply exchanges made by the thinnest loop over the same
// pseudo terminal (the floor: write a ready-made frame, read until the reply
// frame closes). Each round sets up a fresh instrument and library, then
// runs both, taking turns on who goes first so that both see the same load
// on a shared machine, and stops when the two did not send the instrument
// the same requests. Prints both times and, last, write_vs_floor.
//
// The emulator answers each request after kLatenza, the pace the program's
// own estimates assume of the instrument (20.5 s for the 40,500 exchanges of
// a full safety copy: about half a millisecond each). With no latency at all
// the fixed costs of a run weigh against exchanges that cost a few tens of
// microseconds: clearing the link's input before the copy and before the
// write (20 ms of silence each), forcing each of the 102 journal lines to
// disk one by one, and the link's own flush after every request. Run
// `write_bench 0` to see that figure.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "app/test/prova_comandi.h"
#include "bench/floor/floor.h"
#include "device/link.h"
#include "library/cartella_dati.h"
#include "library/fotografie.h"
#include "sessions/scrittura.h"
#include "testing/emulator/emulator.h"
#include "testing/supporto/cartella_temporanea.h"
#include "testing/supporto/porte.h"
#include "working/presenza.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using ql::bench::die;
using ql::core::Bytes;

constexpr int kRounds = 2;
constexpr std::chrono::microseconds kLatenza{500};
constexpr std::uint16_t kSlots = 50;
constexpr const char* kUid = "BENCH";

// What the run says to the instrument: the copy reads every planned slot,
// then each slot is read, written block by block, saved and read back. The
// floor writes each slot's own Program back, so the instrument still
// differs from the working bank afterwards. A floor that goes first moves
// those save counters, so the run is forced past change detection (which
// it still computes).
std::vector<Bytes> floor_frames(const ql::testing::Emulator& emu,
                                const std::vector<std::uint16_t>& plan) {
  std::vector<Bytes> out;
  for (std::uint16_t s : plan) ql::bench::add_load(out, s);
  for (std::uint16_t s : plan) {
    ql::bench::add_load(out, s);
    ql::bench::add_write(out, s, emu.slot(s));
    ql::bench::add_load(out, s);
  }
  return out;
}

struct Round {
  double floor = 0;
  double write = 0;
  std::size_t exchanges = 0;
};

Round one_round(int round, std::chrono::microseconds latenza) {
  const ql::prova::CartellaTemporanea cartella("ql-bench-write");
  const std::filesystem::path& dir = cartella.percorso();
  ql::library::Ambiente ambiente = ql::library::Ambiente::sistema();
  ambiente.variabile = [d = dir.string()](const char* nome) -> std::optional<std::string> {
    if (std::string(nome) == "LOCALAPPDATA") return d;
    return std::nullopt;
  };
  ql::testing::EmulatorOptions options;
  options.latency = latenza;
  auto emulator = ql::testing::Emulator::start(options);
  if (!emulator.ok()) die(emulator.error());
  ql::testing::Emulator& emu = **emulator;
  const std::string path = emu.port_path();

  // The state after a reading: both banks and the unit's snapshot.
  ql::app::ProvaComandi p;
  ql::app::Stato& stato = p.stato();
  ql::app::Banco banco;
  std::vector<std::uint16_t> tutti;
  for (std::uint16_t s = 0; s <= ql::core::kMaxSlot; ++s) {
    banco.emplace(s, emu.slot(s));
    tutti.push_back(s);
  }
  auto lib = ql::library::Libreria::crea(ql::library::cartella_dati(ambiente), kUid, ambiente);
  if (!lib.ok()) die(lib.error());
  auto foto = ql::library::inizia_fotografia_da_zero(*lib, ql::core::kProgramSize, tutti);
  if (!foto.ok()) die(foto.error().text());
  for (const auto& [s, prog] : banco) {
    if (!ql::library::aggiungi_alla_fotografia(*foto, s, prog).ok()) die("snapshot");
  }
  if (!ql::library::completa_fotografia(std::move(*foto)).ok()) die("snapshot");
  *stato.uid_scheda.blocca() = kUid;
  *stato.banco_strumento.blocca() = banco;
  *stato.origine_strumento.blocca() = ql::app::OrigineBanco{kUid, 0, {}};
  std::vector<std::uint16_t> plan;
  for (std::uint16_t i = 0; i < kSlots; ++i) {
    const auto s = static_cast<std::uint16_t>(1 + i * 9);
    plan.push_back(s);
    ql::core::Program nuovo = banco.at(s);
    if (!ql::core::set_name(nuovo, "Bench " + ql::core::slot_text(s)).ok()) die("name");
    banco.insert_or_assign(s, nuovo);
  }
  *stato.banco_lavoro.blocca() = banco;

  ql::sessions::Servizi servizi;
  servizi.ambiente = &ambiente;
  servizi.porte = ql::prova::elenco_fisso({ql::prova::porta_usb(path, std::string(kUid))});
  const std::vector<Bytes> frames = floor_frames(emu, plan);
  // The floor's descriptor is opened first: the link opens exclusively.
  const int floor_fd = ql::bench::open_floor(path);
  auto link = ql::device::InstrumentLink::open(ql::device::PortCandidate{path, std::string(kUid)});
  if (!link.ok()) die(link.error().text());
  ql::working::metti_link(*stato.collegamento.blocca(), std::move(*link));

  Round r;
  r.exchanges = frames.size();
  // The plan the write carries, drawn up as the write sheet does. When the
  // floor goes first, its saves move the planned slots' save counters: the
  // write meets them as a refusal of this plan had named them and the user
  // forced past it, so that both still make the same exchanges.
  auto piano = ql::sessions::prepara_sync(stato, servizi);
  if (!piano.ok()) die(piano.error());
  std::map<std::uint16_t, std::uint32_t> nominati;
  for (std::uint16_t s : plan) nominati.emplace(s, ql::core::save_counter_of(emu.slot(s)) + 1);
  *stato.scostamento.blocca() = ql::app::ScostamentoNominato{piano->impronta, std::move(nominati)};
  auto run_write = [&] {
    const auto start = Clock::now();
    auto esito = ql::sessions::sincronizza(stato, p.app(), servizi, true, piano->impronta);
    r.write = Seconds(Clock::now() - start).count();
    if (!esito.ok()) die(esito.error());
    if (esito->scritte != kSlots) die("not every slot was written");
  };
  const std::uint64_t before = emu.requests_seen();
  if (round % 2 == 0) {
    r.floor = ql::bench::run_floor(floor_fd, frames);
    run_write();
  } else {
    run_write();
    r.floor = ql::bench::run_floor(floor_fd, frames);
  }
  // The ratio means something only while both made the same exchanges.
  const std::vector<std::uint8_t> seen = emu.opcodes_since(before);
  if (seen.size() != 2 * frames.size() ||
      !std::equal(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(frames.size()),
                  seen.begin() + static_cast<std::ptrdiff_t>(frames.size()))) {
    die("the write run and the floor did not make the same exchanges");
  }
  stato.collegamento.blocca()->reset();
  ::close(floor_fd);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::microseconds latenza =
      argc > 1 ? std::chrono::microseconds(std::atoll(argv[1])) : kLatenza;
  double floor_total = 0;
  double write_total = 0;
  std::size_t exchanges = 0;
  for (int round = 0; round < kRounds; ++round) {
    Round r = one_round(round, latenza);
    floor_total += r.floor;
    write_total += r.write;
    exchanges += r.exchanges;
  }
  std::printf("latency_us %lld\n", static_cast<long long>(latenza.count()));
  std::printf("slots %d\n", kSlots * kRounds);
  std::printf("exchanges %zu\n", exchanges);
  std::printf("floor_seconds %.3f\n", floor_total);
  std::printf("write_seconds %.3f\n", write_total);
  std::printf("write_vs_floor %.3f\n", write_total / floor_total);
  return 0;
}
