// InstrumentLink: the program's one open connection to the instrument, and
// the operations over it: read, load, write (proved by read-back), save and
// calibration reading.
//
// Every operation blocks the caller's thread; one operation at a time per
// link (the caller holds the link's lock for the whole operation). Failures
// are DeviceError values. The link is closed by destroying it, which
// releases the port.
//
// Replies carry no offset, so a reply that comes after its wait has timed
// out could be taken for the answer to a later request. After a time-out
// the link therefore clears its input before its next operation; within
// one read_calibration the attempts still accept a late answer that names
// the voice, part and index asked for.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "core/cobs.h"
#include "core/messages.h"
#include "core/program.h"
#include "core/result.h"
#include "device/device_error.h"
#include "device/port_candidate.h"
#include "platform/serial/serial_port.h"

namespace ql::device {

inline constexpr int kBaudRate = 115200;
inline constexpr std::chrono::milliseconds kReadTimeout{20};
inline constexpr std::chrono::nanoseconds kReplyTimeout{1'500'000'000};
inline constexpr std::string_view kReplyTimeoutText = "1.5s";
inline constexpr std::size_t kReadChunk = 512;
inline constexpr int kCalibrationAttempts = 4;
inline constexpr std::chrono::milliseconds kDrainLimit{60};

using Coefficients = std::array<float, 6>;

class InstrumentLink {
 public:
  // Opens the candidate's port at 115200 8N1, no flow control. A port held
  // by another copy of this program gives AlreadyOpen, by any other program
  // Busy; a port the user may not open (permission denied) or that vanished
  // gives Serial with the system text. Once open, a device that goes away
  // (a pulled cable) fails reads and writes with Gone.
  static Result<InstrumentLink, DeviceError> open(const PortCandidate& candidate);

  InstrumentLink(InstrumentLink&&) = default;
  InstrumentLink& operator=(InstrumentLink&&) = default;

  const PortCandidate& candidate() const { return candidate_; }

  // Encodes, writes and flushes one request.
  Result<void, DeviceError> send_request(const core::Request& request);

  // The next reply that is not a panel event, or Timeout naming `operation`
  // once `wait` has passed.
  Result<core::Reply, DeviceError> receive_until(std::string_view operation,
                                                 std::chrono::nanoseconds wait);

  // Throws away what the instrument is sending (for at most kDrainLimit),
  // then clears the frame receiver and the reply queue.
  Result<void, DeviceError> drain_input();

  // `length` bytes of the record loaded last, in blocks of core::kMaxBlock.
  Result<core::Bytes, DeviceError> read_program(std::uint32_t length);

  // The Program held by `slot` (not range-checked; callers pass 000-499).
  Result<core::Program, DeviceError> load_program(std::uint16_t slot, std::uint32_t length);

  // true when written, saved and read back equal; false when the slot
  // already held an equal Program (nothing written). A save counter that
  // did not advance by one leaves a note on standard error. `held`, when
  // given, receives the slot as the instrument holds it at the end (the
  // read-back, or the equal Program found), save counter included: the
  // caller's record of the instrument then follows later saves exactly.
  Result<bool, DeviceError> write_program(std::uint16_t slot, const core::Program& program,
                                          std::optional<core::Program>* held = nullptr);

  // The six coefficients of one voice, part and index, asked up to
  // kCalibrationAttempts times.
  Result<Coefficients, DeviceError> read_calibration(std::uint8_t voice, std::uint8_t part,
                                                     std::uint8_t index);

 private:
  InstrumentLink(platform::SerialPort port, PortCandidate candidate)
      : port_(std::move(port)), candidate_(std::move(candidate)) {}

  // Clears the input when an earlier wait timed out.
  Result<void, DeviceError> clear_if_stale();
  // Marks the link when `r` failed with a time-out; passes `r` on.
  template <class T>
  Result<T, DeviceError> note_timeout(Result<T, DeviceError> r);

  Result<void, DeviceError> send(const core::Request& request);
  Result<core::Reply, DeviceError> receive(std::string_view operation,
                                           std::chrono::nanoseconds wait);
  Result<void, DeviceError> drain();
  Result<core::Bytes, DeviceError> read_blocks(std::uint32_t length);
  Result<core::Program, DeviceError> load(std::uint16_t slot, std::uint32_t length);
  Result<bool, DeviceError> write(std::uint16_t slot, const core::Program& program,
                                  std::optional<core::Program>* held);
  Result<Coefficients, DeviceError> calibration(std::uint8_t voice, std::uint8_t part,
                                                std::uint8_t index);
  Result<void, DeviceError> expect_ack(std::string_view operation);
  void feed(core::ByteView bytes);

  platform::SerialPort port_;
  PortCandidate candidate_;
  core::FrameReceiver receiver_;
  std::deque<core::Reply> replies_;
  bool stale_ = false;
};

}  // namespace ql::device
