/*
 * Runs request and reply exchanges with the instrument over one serial port. Incoming bytes pass
 * through the frame receiver and the parser into a reply queue, from which receive() takes answers
 * while dropping panel events. Public operations that send first drain old input if an earlier
 * wait timed out, then call a private counterpart; those that wait for answers mark the link when
 * they time out. The private steps neither drain nor mark, so they can be combined freely: write()
 * loads, sends blocks, saves and loads again inside one public call.
 */
#include "device/link.h"

#include <cstdio>
#include <utility>

namespace ql::device {
namespace {

using Clock = std::chrono::steady_clock;

// These names end up in time-out and unexpected-reply errors. A load uses two of them,
// load_program for its acknowledgement and read_program for its blocks, so the text shows which
// step failed.
constexpr std::string_view kOpRead = "read_program";
constexpr std::string_view kOpLoad = "load_program";
constexpr std::string_view kOpWrite = "write_program";
constexpr std::string_view kOpSave = "save_program";
constexpr std::string_view kOpCalibration = "read_calibration";

// receive() skips these, because a key or knob moved during an exchange would otherwise be taken
// for the answer.
bool is_panel_event(const core::Reply& r) {
  return r.is<core::Reply::PanelButtonDown>() || r.is<core::Reply::PanelAnalogChange>();
}

// A failure of the open port. When the device went away (a pulled cable)
// the cause is known, and said in the program's words.
DeviceError port_error(const platform::SerialError& e) {
  if (e.kind == platform::SerialErrorKind::Gone) return DeviceError::gone(e.text());
  return DeviceError::io(e.text());
}

}  // namespace

// Nothing is sent here: success means the port is open, not that an instrument answers on it.
Result<InstrumentLink, DeviceError> InstrumentLink::open(const PortCandidate& candidate) {
  auto port = platform::SerialPort::open(candidate.port, platform::SerialSettings{kBaudRate});
  if (!port.ok()) {
    const auto& e = port.error();
    // Permission denied is not "held elsewhere" here: it means the user may
    // not use serial ports at all, and saying so is what helps. The holder
    // is named only when it is known to be a copy of this program.
    if (e.kind == platform::SerialErrorKind::HeldByThisProgram) {
      return fail(DeviceError::already_open(candidate.port));
    }
    if (e.kind == platform::SerialErrorKind::Busy) return fail(DeviceError::busy(candidate.port));
    return fail(DeviceError::serial(e.text()));
  }
  return InstrumentLink(std::move(*port), candidate);
}

// Other failures leave the mark as it is, and a later success does not remove it; only a completed
// drain does.
template <class T>
Result<T, DeviceError> InstrumentLink::note_timeout(Result<T, DeviceError> r) {
  if (!r.ok() && r.error().kind == DeviceError::Kind::Timeout) stale_ = true;
  return r;
}

Result<void, DeviceError> InstrumentLink::clear_if_stale() {
  if (!stale_) return {};
  auto r = drain();
  // When the drain fails the mark stays, so the next operation tries again before it sends
  // anything.
  if (r.ok()) stale_ = false;
  return r;
}

Result<void, DeviceError> InstrumentLink::send_request(const core::Request& request) {
  // Draining has to come before the send. Afterwards it could throw away the answer to this very
  // request.
  QL_TRY(clear_if_stale());
  return send(request);
}

// Does not drain a marked link, since the awaited answer may already be on its way or in the
// queue.
Result<core::Reply, DeviceError> InstrumentLink::receive_until(std::string_view operation,
                                                               std::chrono::nanoseconds wait) {
  return note_timeout(receive(operation, wait));
}

// Unlike clear_if_stale(), drains whether or not a time-out was noted.
Result<void, DeviceError> InstrumentLink::drain_input() {
  auto r = drain();
  if (r.ok()) stale_ = false;
  return r;
}

Result<core::Bytes, DeviceError> InstrumentLink::read_program(std::uint32_t length) {
  QL_TRY(clear_if_stale());
  return note_timeout(read_blocks(length));
}

Result<core::Program, DeviceError> InstrumentLink::load_program(std::uint16_t slot,
                                                                std::uint32_t length) {
  QL_TRY(clear_if_stale());
  return note_timeout(load(slot, length));
}

Result<bool, DeviceError> InstrumentLink::write_program(std::uint16_t slot,
                                                        const core::Program& program,
                                                        std::optional<core::Program>* held) {
  // Checked before any traffic, so a bad slot number leaves the instrument and a pending mark
  // untouched.
  if (slot > core::kMaxSlot) return fail(DeviceError::slot_out_of_range(slot));
  QL_TRY(clear_if_stale());
  return note_timeout(write(slot, program, held));
}

Result<Coefficients, DeviceError> InstrumentLink::read_calibration(std::uint8_t voice,
                                                                   std::uint8_t part,
                                                                   std::uint8_t index) {
  QL_TRY(clear_if_stale());
  return note_timeout(calibration(voice, part, index));
}

Result<void, DeviceError> InstrumentLink::send(const core::Request& request) {
  auto frame = core::encode_frame(request);
  // An encoding failure returns before a single byte is written.
  if (!frame.ok()) return fail(DeviceError::from_protocol(frame.error()));
  if (auto w = port_.write_all(*frame); !w.ok()) return fail(port_error(w.error()));
  if (auto f = port_.flush(); !f.ok()) return fail(port_error(f.error()));
  return {};
}

void InstrumentLink::feed(core::ByteView bytes) {
  // One chunk may complete several frames or none, so the replies go to a queue instead of being
  // returned.
  for (auto& payload : receiver_.feed(bytes)) {
    // A payload that does not parse is noise on the line, not an answer.
    if (auto reply = core::parse_reply(payload); reply.ok()) replies_.push_back(std::move(*reply));
  }
}

Result<core::Reply, DeviceError> InstrumentLink::receive(std::string_view operation,
                                                         std::chrono::nanoseconds wait) {
  // Fixed once for the whole wait, so a stream of panel events cannot extend it.
  const auto deadline = Clock::now() + wait;
  std::array<std::uint8_t, kReadChunk> buf;
  for (;;) {
    // The queue is looked at before the clock: even with a wait of zero, a reply that has already
    // arrived is returned and not reported as a time-out.
    while (!replies_.empty()) {
      core::Reply r = std::move(replies_.front());
      replies_.pop_front();
      if (!is_panel_event(r)) return r;
    }
    if (Clock::now() >= deadline) return fail(DeviceError::timeout(operation));
    // A read that brings no bytes is no error, the loop just goes round. The clock is checked only
    // between reads, so a wait can overrun by about one kReadTimeout.
    auto n = port_.read(buf, kReadTimeout);
    if (!n.ok()) return fail(port_error(n.error()));
    feed(core::ByteView(buf.data(), *n));
  }
}

// Ends at the first read that stays silent for kReadTimeout, or at kDrainLimit if the instrument
// keeps sending. A port error returns early and leaves the receiver and the queue as they were.
Result<void, DeviceError> InstrumentLink::drain() {
  const auto deadline = Clock::now() + kDrainLimit;
  std::array<std::uint8_t, kReadChunk> buf;
  while (Clock::now() < deadline) {
    auto n = port_.read(buf, kReadTimeout);
    if (!n.ok()) return fail(port_error(n.error()));
    if (*n == 0) break;
    receiver_.feed(core::ByteView(buf.data(), *n));
  }
  // A frame cut off halfway must go too, or its beginning would be joined to the next answer.
  receiver_.reset();
  replies_.clear();
  return {};
}

// Looks only at the kind of the reply, not at which request it answers. Each request therefore
// needs its answer taken before the next one is sent.
Result<void, DeviceError> InstrumentLink::expect_ack(std::string_view operation) {
  auto reply = receive(operation, kReplyTimeout);
  if (!reply.ok()) return fail(std::move(reply).error());
  if (!reply->is<core::Reply::Ack>()) {
    return fail(DeviceError::unexpected_reply(operation, std::move(*reply)));
  }
  return {};
}

// Sends one request per block and waits for its reply before the next. With a block limit of 256,
// a length of 600 would be asked for as 256, 256 and 88. A length of zero returns empty without
// traffic, and a failure discards the blocks already read.
Result<core::Bytes, DeviceError> InstrumentLink::read_blocks(std::uint32_t length) {
  core::Bytes out;
  out.reserve(length);
  std::uint32_t offset = 0;
  while (offset < length) {
    const std::uint32_t k = std::min<std::uint32_t>(core::kMaxBlock, length - offset);
    QL_TRY(send(core::Request::ReadBlock{offset, k}));
    auto reply = receive(kOpRead, kReplyTimeout);
    if (!reply.ok()) return fail(std::move(reply).error());
    const auto* data = reply->get_if<core::Reply::ProgramData>();
    if (data == nullptr) return fail(DeviceError::unexpected_reply(kOpRead, std::move(*reply)));
    // A block of another size would shift all that follows in out, so it ends the read.
    if (data->data.size() != k) {
      return fail(DeviceError::short_read(offset, k, data->data.size()));
    }
    out.insert(out.end(), data->data.begin(), data->data.end());
    offset += k;
  }
  return out;
}

Result<core::Program, DeviceError> InstrumentLink::load(std::uint16_t slot, std::uint32_t length) {
  // Block reads name no slot and refer to the record loaded last, so the load must be acknowledged
  // before the first of them.
  QL_TRY(send(core::Request::LoadSlot{slot}));
  QL_TRY(expect_ack(kOpLoad));
  auto bytes = read_blocks(length);
  if (!bytes.ok()) return fail(std::move(bytes).error());
  auto program = core::from_bytes(*bytes);
  if (!program.ok()) return fail(DeviceError::from_program(program.error()));
  return std::move(*program);
}

// Loads the slot, stops if it already holds an equal Program, otherwise sends the blocks, saves
// and loads again to compare. A failure at any step returns at once without undoing earlier steps,
// and held is then left unchanged.
Result<bool, DeviceError> InstrumentLink::write(std::uint16_t slot, const core::Program& program,
                                                std::optional<core::Program>* held) {
  auto current = load(slot, core::kProgramSize);
  if (!current.ok()) return fail(std::move(current).error());
  if (!core::compare(*current, program).any()) {
    if (held != nullptr) *held = std::move(*current);
    return false;
  }

  // The record sent carries the slot's own save counter, not the caller's. With 7 in the slot and
  // 3 in the program, 7 is sent and 8 expected after the save.
  core::Program copy = program;
  const std::uint32_t counter = core::save_counter_of(*current);
  core::set_save_counter(copy, counter);
  const auto& bytes = copy.bytes();
  for (std::uint32_t offset = 0; offset < core::kProgramSize; offset += core::kMaxBlock) {
    // The last block is shorter when the record size is not a multiple of kMaxBlock.
    const std::size_t k = std::min<std::size_t>(core::kMaxBlock, core::kProgramSize - offset);
    core::Bytes block(bytes.begin() + offset, bytes.begin() + offset + k);
    if (auto s = send(core::Request::WriteBlock{offset, std::move(block)}); !s.ok()) {
      return fail(std::move(s).error());
    }
    QL_TRY(expect_ack(kOpWrite));
  }
  // The blocks carry only offsets; this request is what names the slot they are for.
  QL_TRY(send(core::Request::SaveSlot{slot}));
  QL_TRY(expect_ack(kOpSave));

  auto readback = load(slot, core::kProgramSize);
  if (!readback.ok()) return fail(std::move(readback).error());
  // Compared with the caller's program, not with the copy whose counter was replaced.
  if (auto d = core::compare(*readback, program); d.any()) {
    return fail(DeviceError::read_back(slot, d));
  }
  const std::uint32_t expected = counter + 1;  // modulo 2^32
  const std::uint32_t found = core::save_counter_of(*readback);
  // The contents have already compared equal, so an odd counter is only reported and the write
  // still counts as done.
  if (found != expected) {
    std::fprintf(stderr, "nota: slot %s, contatore atteso 0x%08X, trovato 0x%08X\n",
                 core::slot_text(slot).c_str(), static_cast<unsigned>(expected),
                 static_cast<unsigned>(found));
  }
  if (held != nullptr) *held = std::move(*readback);
  return true;
}

Result<Coefficients, DeviceError> InstrumentLink::calibration(std::uint8_t voice, std::uint8_t part,
                                                              std::uint8_t index) {
  // Each attempt sends the request again and listens for up to kReplyTimeout, so four unanswered
  // attempts take about six seconds.
  for (int attempt = 1; attempt <= kCalibrationAttempts; ++attempt) {
    if (auto s = send(core::Request::AskCalibration{voice, part, index}); !s.ok()) {
      return fail(std::move(s).error());
    }
    const auto deadline = Clock::now() + kReplyTimeout;
    for (;;) {
      // Each wait gets only what remains of this attempt, so unrelated replies cannot prolong it.
      // The lower bound of zero covers a deadline that has just passed.
      auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
      auto reply = receive(kOpCalibration, left);
      if (!reply.ok()) {
        // Silence ends only this attempt; a port failure ends the whole operation, as asking again
        // would not help.
        if (reply.error().kind == DeviceError::Kind::Timeout) break;
        return fail(std::move(reply).error());
      }
      const auto* c = reply->get_if<core::Reply::ReadCalibration>();
      // Replies of another kind, or for another voice, part or index, are dropped and the wait
      // goes on.
      if (c != nullptr && c->voice == voice && c->part == part && c->index == index) {
        // Earlier attempts may still be answered: clear those answers away
        // before the next operation.
        if (attempt > 1) stale_ = true;
        return c->coeff;
      }
      if (Clock::now() >= deadline) break;
    }
  }
  // read_calibration() sees this time-out and marks the link, so answers that come later are
  // drained before the next operation.
  return fail(DeviceError::timeout(kOpCalibration));
}

}  // namespace ql::device
