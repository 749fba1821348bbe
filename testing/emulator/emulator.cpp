/*
 * Plays the instrument on a pseudo-terminal: a serving thread reads COBS frames from the master
 * side, logs them, works out a reply against the slots and the edit buffer, and writes it back
 * after the latency. Tests steer it from other threads through setters that share mu_ with the
 * serving thread. Faults aimed at one request are keyed by its number in the log, which counts
 * from 1. A pipe wakes the thread out of its waits, for a stop or a changed setting. The
 * descriptors of the line change hands only while no serving thread runs, or on that thread
 * itself.
 */
#include "testing/emulator/emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/cobs.h"
#include "core/messages.h"
#include "platform/base/os_error.h"

namespace ql::testing {
namespace {

// The instrument's request table. The reply table is core/messages.h's and
// shares some ids with different meanings, so requests are never parsed
// with it.
constexpr std::uint8_t kReqAskCalibration = 0x05;
constexpr std::uint8_t kReqReadBlock = 0x0A;
constexpr std::uint8_t kReqWriteBlock = 0x0B;
constexpr std::uint8_t kReqLoadSlot = 0x0C;
constexpr std::uint8_t kReqSaveSlot = 0x0D;

constexpr std::uint8_t kRepReadCalibration = 0x01;
constexpr std::uint8_t kRepProgramData = 0x04;
constexpr std::uint8_t kRepAck = 0x07;
constexpr std::uint8_t kRepPanelButtonDown = 0x08;
constexpr std::uint8_t kRepPanelAnalogChange = 0x09;

constexpr std::size_t kOverlongFrame = 200;

void put_u32(Record& r, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// COBS output holds no zero byte, so the zeros on both sides mark nothing but the frame's edges.
// Two frames in a row have two zeros between them.
void add_frame(core::Bytes& out, core::ByteView payload) {
  out.push_back(0x00);
  core::Bytes encoded = core::cobs_encode(payload);
  out.insert(out.end(), encoded.begin(), encoded.end());
  out.push_back(0x00);
}

// The coefficients follow index while the reply names named_index; when the two differ, the reply
// carries one index's values under another's number.
core::Bytes calibration_reply(std::uint8_t voice, std::uint8_t part, std::uint8_t index,
                              std::uint8_t named_index) {
  core::Bytes out{kRepReadCalibration, voice, part, named_index};
  for (float f : calibration_for(voice, part, index)) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    core::append_u32_le(out, bits);
  }
  return out;
}

core::Bytes panel_frames() {
  core::Bytes button{kRepPanelButtonDown};
  core::append_u32_le(button, 3);
  core::Bytes knob{kRepPanelAnalogChange};
  core::append_u32_le(knob, 2);
  core::append_u32_le(knob, 1023);
  core::Bytes out;
  add_frame(out, button);
  add_frame(out, knob);
  return out;
}

}  // namespace

Result<std::unique_ptr<Emulator>, std::string> Emulator::start(EmulatorOptions options) {
  std::unique_ptr<Emulator> e(new Emulator());
  if (auto opened = e->open_pty(); !opened.ok()) return fail(opened.error());
  if (pipe2(e->wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail(platform::last_os_error_text());
  e->slots_ = make_bank(options.seed);
  e->latency_ = options.latency;
  // Started last, once the line, the pipe and the bank are in place. The raw pointer stays good
  // when the unique_ptr is moved, and the destructor joins the thread before the object goes.
  e->thread_ = std::thread([raw = e.get()] { raw->serve(); });
  return e;
}

Result<void, std::string> Emulator::open_pty() {
  // Non-blocking, so that waiting happens in poll, where the wake pipe can interrupt it.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0) return fail(platform::last_os_error_text());
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
    return fail(platform::last_os_error_text());
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) return fail(platform::last_os_error_text());
  port_path_ = name;
  // Holding the slave side open keeps the master from reporting a hangup, which would end serve(),
  // whenever the program under test closes the port.
  keep_slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keep_slave_ < 0) return fail(platform::last_os_error_text());
  termios tio{};
  if (tcgetattr(keep_slave_, &tio) == 0) {
    // Without raw mode the terminal layer would echo bytes and translate some of them, which
    // breaks a binary protocol.
    cfmakeraw(&tio);
    tcsetattr(keep_slave_, TCSANOW, &tio);
  }
  return {};
}

// Joins the old thread before opening a new terminal, whose path may differ from the last one.
// Slots, edit buffer, log and the other faults carry over.
Result<std::string, std::string> Emulator::replug() {
  {
    std::lock_guard lock(mu_);
    if (!unplugged_) return fail(std::string("the emulator is still plugged in"));
  }
  // The serving thread ended when it pulled the cable.
  if (thread_.joinable()) thread_.join();
  if (auto opened = open_pty(); !opened.ok()) return fail(opened.error());
  {
    std::lock_guard lock(mu_);
    unplugged_ = false;
    // Request numbers keep growing, so a mark left here would pull the cable again at the next
    // request.
    unplug_at_.reset();
  }
  thread_ = std::thread([this] { serve(); });
  return port_path_;
}

Emulator::~Emulator() {
  {
    std::lock_guard lock(mu_);
    // Set before the wake byte is written, so the thread that drains the byte finds the flag. The
    // descriptors are closed after the join, when the thread can no longer use them.
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  close_master();
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

// The result can be ignored when the pipe is full: it is then readable already, and the thread
// will wake.
void Emulator::wake() {
  const char b = 1;
  (void)!::write(wake_[1], &b, 1);
}

// Empties the pipe, so several wakes count as one, then answers false if the emulator is stopping.
// Draining first means that a stop signalled later leaves its own byte behind.
bool Emulator::woken_to_go_on() {
  char drained[64];
  while (::read(wake_[0], drained, sizeof drained) > 0) {}
  std::lock_guard lock(mu_);
  return !stopping_;
}

void Emulator::close_master() {
  if (keep_slave_ >= 0) ::close(keep_slave_);
  if (master_ >= 0) ::close(master_);
  keep_slave_ = -1;
  master_ = -1;
}

// Waits until a fixed moment, so a wake for a changed setting does not shorten or restart the
// delay; false means stop. ppoll takes nanoseconds: 250 microseconds become 250,000 ns, which a
// timeout in whole milliseconds could not express.
bool Emulator::pause(std::chrono::microseconds d) {
  if (d.count() <= 0) return true;
  const auto until = std::chrono::steady_clock::now() + d;
  for (;;) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd p{wake_[0], POLLIN, 0};
    if (ppoll(&p, 1, &ts, nullptr) > 0 && !woken_to_go_on()) return false;
  }
}

// The terminal may take part of the bytes at a time; done marks where to go on. Errors other than
// EINTR and EAGAIN drop the rest.
void Emulator::write_raw(core::ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && master_ >= 0) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    // Nobody is reading the line: wait for room, but never past a stop.
    pollfd fds[2] = {{master_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) > 0 && fds[1].revents != 0 && !woken_to_go_on()) return;
  }
}

void Emulator::serve() {
  core::FrameReceiver receiver;
  std::array<std::uint8_t, 512> buf;
  for (;;) {
    int chatter_ms;
    {
      std::lock_guard lock(mu_);
      // A period of zero or less becomes -1, which makes poll wait without a limit.
      chatter_ms = chatter_.count() > 0 ? static_cast<int>(chatter_.count()) : -1;
    }
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, chatter_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) {
      if (!woken_to_go_on()) return;
      continue;
    }
    // The timeout starts afresh with each poll, so chatter goes out after a quiet spell of that
    // length on the line.
    if (ready == 0) {
      write_raw(panel_frames());
      continue;
    }
    ssize_t n = ::read(master_, buf.data(), buf.size());
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return;
    }
    // One read can complete several requests; they are handled in turn, each reply being written
    // before the next request is looked at.
    for (auto& request : receiver.feed(core::ByteView(buf.data(), static_cast<std::size_t>(n)))) {
      std::unique_lock lock(mu_);
      if (stopping_) return;
      // Logged before any fault applies, so requests that get no reply still count.
      log_.push_back(request);
      const std::uint64_t number = log_.size();
      if (unplug_at_ && number >= *unplug_at_) {
        close_master();
        unplugged_ = true;
        return;
      }
      OneOff fault;
      // Taken out of the map even if the emulator is silent, so the fault does not move on to a
      // later request.
      if (auto it = one_offs_.find(number); it != one_offs_.end()) {
        fault = std::move(it->second);
        one_offs_.erase(it);
      }
      // A silent request is not carried out either: answer() is skipped, so a load, write or save
      // leaves no trace but its log entry.
      const bool silent = (silent_from_ && number >= *silent_from_) || update_mode_;
      std::optional<core::Bytes> reply;
      if (!silent) reply = answer(request);
      // These faults change the reply alone; the request has already taken effect. A replacement
      // wins over an echo, and a request without an answer stays without one.
      if (reply && fault.echo) reply = request;
      if (reply && fault.replacement) reply = *fault.replacement;
      if (reply && fault.short_count && !reply->empty() && (*reply)[0] == kRepProgramData) {
        // The count byte is rewritten to match, so the frame is sound but short: 16 data bytes
        // with short_count 10 leave a reply of 12 bytes that declares 10.
        const std::size_t keep = std::min<std::size_t>(*fault.short_count, reply->size() - 2);
        reply->resize(2 + keep);
        (*reply)[1] = static_cast<std::uint8_t>(keep);
      }
      const bool panel = panel_events_;
      const bool noise = noise_frames_;
      auto wait = latency_;
      if (fault.delay) wait += std::chrono::duration_cast<std::chrono::microseconds>(*fault.delay);
      // The settings were copied under the lock; letting go of it here keeps the setters from
      // blocking through the delay and the write.
      lock.unlock();

      if (!pause(wait)) return;
      core::Bytes out;
      if (panel) out = panel_frames();
      if (reply) {
        if (noise) {
          // The leading 0x05 promises four more bytes, but two follow before the closing zero.
          const std::uint8_t truncated[] = {0x00, 0x05, 0x11, 0x22, 0x00};
          out.insert(out.end(), std::begin(truncated), std::end(truncated));
          out.push_back(0x00);
          out.insert(out.end(), kOverlongFrame, 0x41);
          out.push_back(0x00);
        }
        add_frame(out, *reply);
      }
      write_raw(out);
      if (reply) {
        // Counted after write_raw has returned, so wait_for_replies does not wake ahead of the
        // write.
        std::lock_guard relock(mu_);
        ++replies_;
        replies_cv_.notify_all();
      }
    }
  }
}

// Runs with mu_ held. No value means no reply, which is what short requests, unknown slots and
// oversized blocks get.
std::optional<core::Bytes> Emulator::answer(core::ByteView p) {
  if (p.empty()) return std::nullopt;
  switch (p[0]) {
    case kReqLoadSlot: {
      if (p.size() < 3) return std::nullopt;
      const std::uint16_t slot = core::read_u16_le(p, 1);
      if (slot >= slots_.size()) return std::nullopt;
      edit_ = slots_[slot];
      return core::Bytes{kRepAck};
    }
    case kReqReadBlock: {
      if (p.size() < 9) return std::nullopt;
      const std::uint32_t offset = core::read_u32_le(p, 1);
      const std::uint32_t length = core::read_u32_le(p, 5);
      if (length > core::kMaxBlock) return std::nullopt;
      core::Bytes out{kRepProgramData, 0};
      // A block that runs past the end of the record is cut there, and the count byte gives what
      // was really sent: 16 bytes asked for 4 before the end yield 4.
      for (std::uint32_t i = 0; i < length && offset + i < edit_.size(); ++i) {
        out.push_back(edit_[offset + i]);
      }
      out[1] = static_cast<std::uint8_t>(out.size() - 2);
      return out;
    }
    case kReqWriteBlock: {
      if (p.size() < 6) return std::nullopt;
      const std::uint32_t offset = core::read_u32_le(p, 1);
      const std::size_t count = p[5];
      if (count > core::kMaxBlock || p.size() < 6 + count) return std::nullopt;
      // Protection still acknowledges, so the sender learns that nothing was stored only by
      // reading back. Saving behaves the same way.
      if (!protected_) {
        for (std::size_t i = 0; i < count && offset + i < edit_.size(); ++i) {
          edit_[offset + i] = p[6 + i];
        }
      }
      return core::Bytes{kRepAck};
    }
    case kReqSaveSlot: {
      if (p.size() < 3) return std::nullopt;
      const std::uint16_t slot = core::read_u16_le(p, 1);
      if (slot >= slots_.size()) return std::nullopt;
      if (!protected_) {
        // The counter grows from the edit buffer's value, not from the slot being overwritten, and
        // the edit buffer keeps its own. From 41 with step 1, both copies in the slot become 42,
        // and saving again without a new load gives 42 again.
        Record stored = edit_;
        const std::uint32_t counter =
            core::read_u32_le(core::ByteView(stored.data(), stored.size()), 0) + counter_step_;
        put_u32(stored, core::kSaveCounterOffset, counter);
        put_u32(stored, core::kSaveCounterCopyOffset, counter);
        slots_[slot] = stored;
      }
      return core::Bytes{kRepAck};
    }
    case kReqAskCalibration: {
      if (p.size() < 4) return std::nullopt;
      // The cast wraps: index 255 with a shift of 1 is named 0.
      const auto named = static_cast<std::uint8_t>(p[3] + calibration_shift_);
      return calibration_reply(p[1], p[2], p[3], named);
    }
    default:
      // Requests this program never sends: the emulator stays quiet.
      return std::nullopt;
  }
}

void Emulator::go_silent_after(std::uint64_t after) {
  std::lock_guard lock(mu_);
  // With 5 requests logged and after = 2, requests 6 and 7 are answered and silence begins at 8;
  // after = 0 means the next request.
  silent_from_ = log_.size() + after + 1;
}

void Emulator::delay_reply(std::uint64_t after, std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  // The entry is created or added to, so different faults set for the same request combine. This
  // delay comes on top of the latency.
  one_offs_[log_.size() + after + 1].delay = delay;
}

void Emulator::replace_reply(std::uint64_t after, core::Bytes payload) {
  std::lock_guard lock(mu_);
  one_offs_[log_.size() + after + 1].replacement = std::move(payload);
}

void Emulator::shorten_data(std::uint64_t after, std::uint8_t count) {
  std::lock_guard lock(mu_);
  one_offs_[log_.size() + after + 1].short_count = count;
}

void Emulator::echo_request(std::uint64_t after) {
  std::lock_guard lock(mu_);
  one_offs_[log_.size() + after + 1].echo = true;
}

void Emulator::unplug_after(std::uint64_t after) {
  std::lock_guard lock(mu_);
  unplug_at_ = log_.size() + after + 1;
}

void Emulator::set_panel_events(bool on) {
  std::lock_guard lock(mu_);
  panel_events_ = on;
}

void Emulator::set_chatter(std::chrono::milliseconds period) {
  std::lock_guard lock(mu_);
  chatter_ = period;
  // The thread may be in a poll without a limit; waking it makes it read the new period.
  wake();
}

void Emulator::set_noise_frames(bool on) {
  std::lock_guard lock(mu_);
  noise_frames_ = on;
}

void Emulator::set_memory_protection(bool on) {
  std::lock_guard lock(mu_);
  protected_ = on;
}

void Emulator::set_counter_step(std::uint32_t step) {
  std::lock_guard lock(mu_);
  counter_step_ = step;
}

void Emulator::set_calibration_index_shift(int shift) {
  std::lock_guard lock(mu_);
  calibration_shift_ = shift;
}

void Emulator::set_latency(std::chrono::microseconds latency) {
  std::lock_guard lock(mu_);
  latency_ = latency;
}

void Emulator::set_update_mode(bool on) {
  std::lock_guard lock(mu_);
  update_mode_ = on;
}

bool Emulator::update_mode() const {
  std::lock_guard lock(mu_);
  return update_mode_;
}

// Chatter, latency and update mode stay as set, as do the log and the slots, and an unplugged line
// stays unplugged.
void Emulator::clear_faults() {
  std::lock_guard lock(mu_);
  silent_from_.reset();
  unplug_at_.reset();
  one_offs_.clear();
  panel_events_ = false;
  noise_frames_ = false;
  protected_ = false;
  counter_step_ = 1;
  calibration_shift_ = 0;
}

std::uint64_t Emulator::requests_seen() const {
  std::lock_guard lock(mu_);
  return log_.size();
}

std::vector<core::Bytes> Emulator::requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

// The log is not cleared here, so an earlier requests_seen() serves as from. An empty request
// shows as 0.
std::vector<std::uint8_t> Emulator::opcodes_since(std::size_t from) const {
  std::lock_guard lock(mu_);
  std::vector<std::uint8_t> out;
  for (std::size_t i = from; i < log_.size(); ++i) out.push_back(log_[i].empty() ? 0 : log_[i][0]);
  return out;
}

std::uint64_t Emulator::replies_sent() const {
  std::lock_guard lock(mu_);
  return replies_;
}

// count is a total since the start: to wait for two more replies, pass replies_sent() + 2. False
// means the limit ran out first.
bool Emulator::wait_for_replies(std::uint64_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return replies_cv_.wait_for(lock, limit, [&] { return replies_ >= count; });
}

bool Emulator::unplugged() const {
  std::lock_guard lock(mu_);
  return unplugged_;
}

core::Program Emulator::slot(std::uint16_t slot) const {
  std::lock_guard lock(mu_);
  const Record& r = slots_.at(slot);
  // Every record of the bank is made valid, so this cannot fail.
  return *core::from_bytes(core::ByteView(r.data(), r.size()));
}

void Emulator::set_slot(std::uint16_t slot, const core::Program& program) {
  std::lock_guard lock(mu_);
  // An out-of-range slot throws. The edit buffer is untouched, so the new Program shows up in
  // block reads after the slot is loaded.
  slots_.at(slot) = program.bytes();
}

}  // namespace ql::testing
