/*
 * Builds request frames ahead of time and replays them over a raw terminal descriptor, one
 * exchange at a time. The add functions append to the caller's list, so several slots can be
 * chained before run_floor sends them in order; encoding therefore stays outside the measured
 * time.
 */
#include "bench/floor/floor.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "device/link.h"

namespace ql::bench {

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kPollMs = 20;

core::Bytes frame(const core::Request& r) {
  auto f = core::encode_frame(r);
  if (!f.ok()) die("cannot frame a request");
  return std::move(*f);
}

// Offset and length of each block of a Program, as the link walks them.
template <class F>
void each_block(F f) {
  // The last block is cut to what remains: a size of 1000 with blocks of 300 would give 300, 300,
  // 300 and 100.
  for (std::uint32_t offset = 0; offset < core::kProgramSize; offset += core::kMaxBlock) {
    f(offset, std::min<std::uint32_t>(core::kMaxBlock,
                                      static_cast<std::uint32_t>(core::kProgramSize) - offset));
  }
}

}  // namespace

void die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

void add_load(std::vector<core::Bytes>& frames, std::uint16_t slot) {
  frames.push_back(frame(core::Request::LoadSlot{slot}));
  each_block([&](std::uint32_t offset, std::uint32_t k) {
    frames.push_back(frame(core::Request::ReadBlock{offset, k}));
  });
}

// WriteBlock carries an offset but no slot; only the closing SaveSlot names one, so it must follow
// all the blocks.
void add_write(std::vector<core::Bytes>& frames, std::uint16_t slot, const core::Program& program) {
  const auto& bytes = program.bytes();
  each_block([&](std::uint32_t offset, std::uint32_t k) {
    frames.push_back(frame(core::Request::WriteBlock{
        offset, core::Bytes(bytes.begin() + offset, bytes.begin() + offset + k)}));
  });
  frames.push_back(frame(core::Request::SaveSlot{slot}));
}

int open_floor(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) die("cannot open " + path);
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) die("cannot set up " + path);
  // Raw mode turns off echo, line buffering and character translation, which would otherwise alter
  // or hold back binary frames.
  cfmakeraw(&tio);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) die("cannot set up " + path);
  return fd;
}

double run_floor(int fd, const std::vector<core::Bytes>& frames) {
  std::uint8_t buf[512];
  const auto start = Clock::now();
  for (const auto& f : frames) {
    if (::write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size())) die("write");
    // A reply frame is 0x00, data, 0x00: complete at its second zero.
    int zeros = 0;
    // The count carries over between reads, since a reply may arrive in pieces: 00 05, then 07 00,
    // gives one zero, then two. A poll that times out just waits again.
    while (zeros < 2) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kPollMs) <= 0) continue;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) die("read");
      zeros += static_cast<int>(std::count(buf, buf + n, 0));
    }
  }
  return Seconds(Clock::now() - start).count();
}

}  // namespace ql::bench
