// The instrument's side of the wire protocol on a pseudo-terminal pair, for
// tests and benchmarks. The emulator owns the master side and serves it on
// its own thread; the code under test opens port_path() (the slave) like any
// serial port.
//
// It answers LoadSlot, ReadBlock, WriteBlock, SaveSlot and AskCalibration
// over 500 slots made from a seed (bank.h). Requests are read with the
// request table and answers written with the reply table: ids 0x01, 0x02
// and 0x05 mean different things in the two directions.
//
// Faults are switched from the test's thread at any time. One-off faults
// take `after`: how many further requests are still answered normally
// before the fault hits. All public methods are thread-safe.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "core/program.h"
#include "core/result.h"
#include "testing/emulator/bank.h"

namespace ql::testing {

struct EmulatorOptions {
  std::uint64_t seed = 1;
  // Added before every answer: the instrument's own processing time.
  std::chrono::microseconds latency{0};
};

class Emulator {
 public:
  // Opens a pseudo terminal and starts serving; the error is the system's
  // text of what failed.
  static Result<std::unique_ptr<Emulator>, std::string> start(EmulatorOptions options = {});
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // The slave side, e.g. /dev/pts/7.
  const std::string& port_path() const { return port_path_; }

  // --- faults ---
  // No answer to any request from then on (panel events still come when
  // they are switched on).
  void go_silent_after(std::uint64_t after);
  // One answer sent `delay` late; the emulator serves nothing meanwhile,
  // as the instrument would.
  void delay_reply(std::uint64_t after, std::chrono::milliseconds delay);
  // One answer replaced by this payload (a wrong kind of reply).
  void replace_reply(std::uint64_t after, core::Bytes payload);
  // One ProgramData answer cut to `count` data bytes.
  void shorten_data(std::uint64_t after, std::uint8_t count);
  // One request answered with its own bytes: a reply in name only.
  void echo_request(std::uint64_t after);
  // The pseudo terminal is closed on receiving the request after that many:
  // the cable is pulled.
  void unplug_after(std::uint64_t after);
  // After an unplug: the instrument plugged in again, on a new pseudo
  // terminal with the same memory and no faults. Answers the new slave's
  // path (port_path() names it from then on); fails while still plugged.
  Result<std::string, std::string> replug();
  // Two panel events (a button and a knob) before every answer.
  void set_panel_events(bool on);
  // A knob turned without pause: a panel event every `period`, asked for or
  // not (zero stops it).
  void set_chatter(std::chrono::milliseconds period);
  // A corrupt frame and an overlong frame before every answer.
  void set_noise_frames(bool on);
  // The memory protection switch: writes and saves are acknowledged and
  // nothing is stored.
  void set_memory_protection(bool on);
  // What SaveSlot adds to the save counter (the instrument adds 1).
  void set_counter_step(std::uint32_t step);
  // Calibration answers name index + shift instead of the index asked.
  void set_calibration_index_shift(int shift);
  void set_latency(std::chrono::microseconds latency);
  void clear_faults();

  // --- modes ---
  // Update mode: the board waits in its bootloader, which speaks no Program
  // protocol, so no request is answered; the slots are kept. Leaving it is
  // the restart after an update. Tests report the port with the update-mode
  // ids while it is on.
  void set_update_mode(bool on);
  bool update_mode() const;

  // --- inspection ---
  std::uint64_t requests_seen() const;
  // Every request payload received, oldest first.
  std::vector<core::Bytes> requests() const;
  // Opcodes of the requests received since index `from`.
  std::vector<std::uint8_t> opcodes_since(std::size_t from) const;
  std::uint64_t replies_sent() const;
  // Waits until at least `count` answers (not panel or noise frames) have
  // been written; false when `limit` passed first.
  bool wait_for_replies(std::uint64_t count, std::chrono::milliseconds limit) const;
  bool unplugged() const;

  core::Program slot(std::uint16_t slot) const;
  void set_slot(std::uint16_t slot, const core::Program& program);

 private:
  Emulator() = default;

  struct OneOff {
    std::optional<std::chrono::milliseconds> delay;
    std::optional<core::Bytes> replacement;
    std::optional<std::uint8_t> short_count;
    bool echo = false;
  };

  // Opens the pseudo-terminal pair in raw mode; the system's text on failure.
  Result<void, std::string> open_pty();
  void serve();
  // Answer to one request, or none; called with mu_ held.
  std::optional<core::Bytes> answer(core::ByteView request);
  void write_frame(core::ByteView payload);
  void write_raw(core::ByteView bytes);
  bool pause(std::chrono::microseconds d);  // false when stopping
  // The serving thread sleeps in poll; these wake it to stop or to pick up
  // a new chatter period.
  void wake();
  bool woken_to_go_on();  // false when stopping
  void close_master();

  mutable std::mutex mu_;
  mutable std::condition_variable replies_cv_;
  int master_ = -1;
  int keep_slave_ = -1;  // keeps the line up while no client has it open
  int wake_[2] = {-1, -1};
  std::string port_path_;
  std::thread thread_;
  bool stopping_ = false;
  bool unplugged_ = false;

  std::vector<Record> slots_;
  Record edit_{};
  std::vector<core::Bytes> log_;
  std::uint64_t replies_ = 0;

  std::chrono::microseconds latency_{0};
  std::optional<std::uint64_t> silent_from_;
  std::optional<std::uint64_t> unplug_at_;
  std::map<std::uint64_t, OneOff> one_offs_;
  bool panel_events_ = false;
  bool noise_frames_ = false;
  bool protected_ = false;
  bool update_mode_ = false;
  std::uint32_t counter_step_ = 1;
  int calibration_shift_ = 0;
  std::chrono::milliseconds chatter_{0};
};

}  // namespace ql::testing
