// quiverel-emulator: serves the emulated instrument on a pseudo terminal
// until SIGINT or SIGTERM. Prints the terminal's path as its first line.
//
//   quiverel-emulator [--seed N] [--latency-us N] [--silent-after N]
//                     [--unplug-after N] [--counter-step N]
//                     [--panel-events] [--noise-frames] [--protect]
//                     [--control FIFO]
//
// With --control, a test steers the running instrument by writing lines to
// the named pipe (made here): "latency-us N", "unplug-after N" (the cable
// pulled after N more requests), "replug" (plugged in again: the new
// terminal's path is written to FIFO.port, replaced whole), "save SLOT
// NAME" (someone saves SLOT on the panel under NAME: the save counter
// moves on). Unknown lines are ignored.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/emulator/emulator.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: quiverel-emulator [--seed N] [--latency-us N] [--silent-after N]\n"
               "                         [--unplug-after N] [--counter-step N]\n"
               "                         [--panel-events] [--noise-frames] [--protect]\n"
               "                         [--control FIFO]\n");
  return 2;
}

void steer(ql::testing::Emulator& e, const std::string& line, const std::string& control) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  unsigned long long n = 0;
  if (verb == "latency-us" && in >> n) {
    e.set_latency(std::chrono::microseconds(n));
  } else if (verb == "unplug-after" && in >> n) {
    e.unplug_after(n);
  } else if (verb == "replug") {
    auto port = e.replug();
    if (!port.ok()) {
      std::fprintf(stderr, "quiverel-emulator: %s\n", port.error().c_str());
      return;
    }
    const std::string tmp = control + ".port.tmp";
    std::ofstream(tmp) << *port << "\n";
    std::filesystem::rename(tmp, control + ".port");
  } else if (verb == "save" && in >> n && n <= ql::core::kMaxSlot) {
    std::string name;
    std::getline(in >> std::ws, name);
    const auto slot = static_cast<std::uint16_t>(n);
    ql::core::Program p = e.slot(slot);
    if (!ql::core::set_name(p, name).ok()) return;
    ql::core::set_save_counter(p, ql::core::save_counter_of(p) + 1);
    e.set_slot(slot, p);
  }
}

// Reads the control pipe line by line for the life of the process; each
// writer's lines are carried out in order.
void listen_for_control(ql::testing::Emulator& e, const std::string& control) {
  std::thread([&e, control] {
    for (;;) {
      std::ifstream in(control);
      for (std::string line; std::getline(in, line);) steer(e, line, control);
    }
  }).detach();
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
  std::string control;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long n = 0;
    if (arg == "--panel-events") {
      panel = true;
      continue;
    }
    if (arg == "--noise-frames") {
      noise = true;
      continue;
    }
    if (arg == "--protect") {
      protect = true;
      continue;
    }
    if (arg == "--control") {
      if (value == nullptr) return usage();
      control = value;
      ++i;
      continue;
    }
    if (!number(value, n)) return usage();
    ++i;
    if (arg == "--seed")
      options.seed = n;
    else if (arg == "--latency-us")
      options.latency = std::chrono::microseconds(n);
    else if (arg == "--silent-after") {
      silent = true;
      silent_after = n;
    } else if (arg == "--unplug-after") {
      unplug = true;
      unplug_after = n;
    } else if (arg == "--counter-step")
      counter_step = n;
    else
      return usage();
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

  if (!control.empty()) {
    if (::mkfifo(control.c_str(), 0600) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "quiverel-emulator: %s: %s\n", control.c_str(), std::strerror(errno));
      return 1;
    }
    listen_for_control(e, control);
  }
  std::printf("%s\n", e.port_path().c_str());
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  return 0;
}
