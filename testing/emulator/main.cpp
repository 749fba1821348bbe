// quiverel-emulator: serves the emulated instrument on a pseudo terminal
// until SIGINT or SIGTERM. Prints the terminal's path as its first line.
//
//   quiverel-emulator [--seed N] [--latency-us N] [--silent-after N]
//                     [--unplug-after N] [--counter-step N]
//                     [--panel-events] [--noise-frames] [--protect]
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/emulator/emulator.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: quiverel-emulator [--seed N] [--latency-us N] [--silent-after N]\n"
               "                         [--unplug-after N] [--counter-step N]\n"
               "                         [--panel-events] [--noise-frames] [--protect]\n");
  return 2;
}

bool number(const char* text, unsigned long long& out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0' && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
  ql::testing::EmulatorOptions options;
  unsigned long long silent_after = 0, unplug_after = 0, counter_step = 1;
  bool silent = false, unplug = false, panel = false, noise = false, protect = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long n = 0;
    if (arg == "--panel-events") { panel = true; continue; }
    if (arg == "--noise-frames") { noise = true; continue; }
    if (arg == "--protect") { protect = true; continue; }
    if (!number(value, n)) return usage();
    ++i;
    if (arg == "--seed") options.seed = n;
    else if (arg == "--latency-us") options.latency = std::chrono::microseconds(n);
    else if (arg == "--silent-after") { silent = true; silent_after = n; }
    else if (arg == "--unplug-after") { unplug = true; unplug_after = n; }
    else if (arg == "--counter-step") counter_step = n;
    else return usage();
  }

  // Block the stop signals before the serving thread starts so that only
  // sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto emulator = ql::testing::Emulator::start(options);
  if (!emulator.ok()) {
    std::fprintf(stderr, "quiverel-emulator: %s\n", emulator.error().c_str());
    return 1;
  }
  auto& e = **emulator;
  if (silent) e.go_silent_after(silent_after);
  if (unplug) e.unplug_after(unplug_after);
  e.set_panel_events(panel);
  e.set_noise_frames(noise);
  e.set_memory_protection(protect);
  e.set_counter_step(static_cast<std::uint32_t>(counter_step));

  std::printf("%s\n", e.port_path().c_str());
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  return 0;
}
