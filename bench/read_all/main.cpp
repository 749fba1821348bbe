// read_all: reads all 500 slots from the emulator through the link, and
// makes the same 40,500 request/reply exchanges with the thinnest loop over
// the same pseudo terminal (the floor: write a ready-made frame, read until
// the reply frame closes). The two take turns slot by slot, so that both
// see the same load on a shared machine. Prints both times and, last,
// read_all_vs_floor.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/floor/floor.h"
#include "device/link.h"
#include "testing/emulator/emulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using ql::bench::die;

double link_slot(ql::device::InstrumentLink& link, std::uint16_t slot) {
  const auto start = Clock::now();
  auto p = link.load_program(slot, ql::core::kProgramSize);
  const double t = Seconds(Clock::now() - start).count();
  if (!p.ok()) die("slot " + ql::core::slot_text(slot) + ": " + p.error().text());
  return t;
}

}  // namespace

int main() {
  auto emulator = ql::testing::Emulator::start({});
  if (!emulator.ok()) die(emulator.error());
  const std::string path = (*emulator)->port_path();
  // The floor's descriptor is opened first: the link opens exclusively.
  const int floor_fd = ql::bench::open_floor(path);
  auto link = ql::device::InstrumentLink::open(ql::device::PortCandidate{path, std::nullopt});
  if (!link.ok()) die(link.error().text());
  if (!link->drain_input().ok()) die("drain");

  double floor_total = 0;
  double link_total = 0;
  std::size_t exchanges = 0;
  for (std::uint16_t slot = 0; slot <= ql::core::kMaxSlot; ++slot) {
    std::vector<ql::core::Bytes> frames;
    ql::bench::add_load(frames, slot);
    exchanges += frames.size();
    // Alternate who goes first, so neither always follows the other.
    if (slot % 2 == 0) {
      floor_total += ql::bench::run_floor(floor_fd, frames);
      link_total += link_slot(*link, slot);
    } else {
      link_total += link_slot(*link, slot);
      floor_total += ql::bench::run_floor(floor_fd, frames);
    }
  }
  ::close(floor_fd);
  std::printf("exchanges %zu\n", exchanges);
  std::printf("floor_seconds %.3f\n", floor_total);
  std::printf("read_all_seconds %.3f\n", link_total);
  std::printf("read_all_vs_floor %.3f\n", link_total / floor_total);
  return 0;
}
