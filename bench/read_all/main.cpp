// read_all: reads all 500 slots from the emulator through the link, and
// makes the same 40,500 request/reply exchanges with the thinnest loop over
// the same pseudo terminal (the floor: write a ready-made frame, read until
// the reply frame closes). The two take turns slot by slot, so that both
// see the same load on a shared machine. Prints both times and, last,
// read_all_vs_floor.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/messages.h"
#include "device/link.h"
#include "testing/emulator/emulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "read_all: %s\n", what.c_str());
  std::exit(1);
}

// LoadSlot and the 80 ReadBlock requests of one slot, framed.
std::vector<ql::core::Bytes> slot_frames(std::uint16_t slot) {
  std::vector<ql::core::Bytes> frames;
  frames.push_back(*ql::core::encode_frame(ql::core::Request::LoadSlot{slot}));
  for (std::uint32_t offset = 0; offset < ql::core::kProgramSize; offset += ql::device::kBlockSize) {
    const auto k = std::min<std::uint32_t>(
        ql::device::kBlockSize, static_cast<std::uint32_t>(ql::core::kProgramSize) - offset);
    frames.push_back(*ql::core::encode_frame(ql::core::Request::ReadBlock{offset, k}));
  }
  return frames;
}

int open_floor(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) die("cannot open " + path);
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

double floor_slot(int fd, const std::vector<ql::core::Bytes>& frames) {
  std::uint8_t buf[512];
  const auto start = Clock::now();
  for (const auto& frame : frames) {
    if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) die("write");
    // A reply frame is 0x00, data, 0x00: complete at its second zero.
    int zeros = 0;
    while (zeros < 2) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) die("read");
      zeros += static_cast<int>(std::count(buf, buf + n, 0));
    }
  }
  return Seconds(Clock::now() - start).count();
}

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
  const int floor_fd = open_floor(path);
  auto link = ql::device::open_link(ql::device::PortCandidate{path, std::nullopt});
  if (!link.ok()) die(link.error().text());
  if (!link->drain_input().ok()) die("drain");

  double floor_total = 0;
  double link_total = 0;
  std::size_t exchanges = 0;
  for (std::uint16_t slot = 0; slot <= ql::core::kMaxSlot; ++slot) {
    const auto frames = slot_frames(slot);
    exchanges += frames.size();
    // Alternate who goes first, so neither always follows the other.
    if (slot % 2 == 0) {
      floor_total += floor_slot(floor_fd, frames);
      link_total += link_slot(*link, slot);
    } else {
      link_total += link_slot(*link, slot);
      floor_total += floor_slot(floor_fd, frames);
    }
  }
  ::close(floor_fd);
  std::printf("exchanges %zu\n", exchanges);
  std::printf("floor_seconds %.3f\n", floor_total);
  std::printf("read_all_seconds %.3f\n", link_total);
  std::printf("read_all_vs_floor %.3f\n", link_total / floor_total);
  return 0;
}
