// The instrument's messages: requests this program sends and replies the
// instrument sends back, each the payload of one frame (core/cobs.h). A
// payload is an opcode or reply id byte followed by little-endian fields.
// This module owns their byte layouts, the request encoder, the reply
// parser, the printed form of a reply (used in error texts) and the
// protocol errors.
//
// Pure code, no I/O; callable from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/bytes.h"
#include "core/cobs.h"
#include "core/result.h"

namespace ql::core {

// The flash window a firmware may write: [start, end). Texts show it as
// 0x08020000-0x0807FFFF.
inline constexpr std::uint32_t kFirmwareWindowStart = 0x08020000;
inline constexpr std::uint32_t kFirmwareWindowEnd = 0x08080000;
inline constexpr std::uint32_t kFirmwareWindowLast = kFirmwareWindowEnd - 1;

// True when [address, address + length) lies inside the window; the sum is
// taken without 32-bit overflow.
bool in_firmware_window(std::uint32_t address, std::uint64_t length);

// Longest ReadBlock / WriteBlock / ProgramData run, and longest FirmwareBlock.
inline constexpr std::size_t kMaxBlock = 16;
inline constexpr std::size_t kMaxFirmwareBlock = 32;

// A message to the instrument. Build one from any of its kinds:
// `encode_frame(Request::LoadSlot{499})`.
struct Request {
  struct Opcode01 {};
  struct Opcode02 {};
  struct AskCalibration {
    std::uint8_t voice = 0, part = 0, index = 0;
  };
  // offset into the Program record; length at most kMaxBlock
  struct ReadBlock {
    std::uint32_t offset = 0, length = 0;
  };
  // offset into the Program record; at most kMaxBlock data bytes
  struct WriteBlock {
    std::uint32_t offset = 0;
    Bytes data;
  };
  struct LoadSlot {
    std::uint16_t slot = 0;
  };
  struct SaveSlot {
    std::uint16_t slot = 0;
  };
  struct Opcode0E {};
  struct Opcode0F {};
  struct Opcode12 {};
  struct Opcode13 {};
  struct Opcode14 {};
  // at most kMaxFirmwareBlock data bytes, inside the firmware window
  struct FirmwareBlock {
    std::uint32_t address = 0;
    Bytes data;
  };

  using Kind =
      std::variant<Opcode01, Opcode02, AskCalibration, ReadBlock, WriteBlock, LoadSlot, SaveSlot,
                   Opcode0E, Opcode0F, Opcode12, Opcode13, Opcode14, FirmwareBlock>;

  template <class T, class = std::enable_if_t<std::is_constructible_v<Kind, T&&> &&
                                              !std::is_same_v<std::decay_t<T>, Request>>>
  Request(T&& k) : kind(std::forward<T>(k)) {}

  Kind kind;
};

inline constexpr std::uint8_t kOpAskCalibration = 0x05;
inline constexpr std::uint8_t kOpReadBlock = 0x0A;
inline constexpr std::uint8_t kOpWriteBlock = 0x0B;
inline constexpr std::uint8_t kOpLoadSlot = 0x0C;
inline constexpr std::uint8_t kOpSaveSlot = 0x0D;
inline constexpr std::uint8_t kOpFirmwareBlock = 0x15;

// A message from the instrument. PanelButtonDown and PanelAnalogChange
// arrive unasked when a control is used.
struct Reply {
  struct ProgramData {
    Bytes data;
  };  // at most kMaxBlock bytes
  struct CoreTemperature {
    float value = 0;
  };
  struct BoardTemperature {
    float value = 0;
  };
  struct Ack {};
  struct HwVersion {
    std::uint32_t value = 0;
  };
  struct PanelButtonDown {
    std::uint32_t value = 0;
  };
  struct PanelAnalogChange {
    std::uint32_t index = 0, value = 0;
  };
  struct ReadCalibration {
    std::uint8_t voice = 0, part = 0, index = 0;
    std::array<float, 6> coeff{};
  };
  struct ReadZero {
    std::uint8_t voice = 0, part = 0;
    float zero = 0;
  };

  using Kind = std::variant<ProgramData, CoreTemperature, BoardTemperature, Ack, HwVersion,
                            PanelButtonDown, PanelAnalogChange, ReadCalibration, ReadZero>;

  template <class T, class = std::enable_if_t<std::is_constructible_v<Kind, T&&> &&
                                              !std::is_same_v<std::decay_t<T>, Reply>>>
  Reply(T&& k) : kind(std::forward<T>(k)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(kind);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&kind);
  }

  Kind kind;
};

inline constexpr std::uint8_t kIdReadCalibration = 0x01;
inline constexpr std::uint8_t kIdReadZero = 0x02;
inline constexpr std::uint8_t kIdProgramData = 0x04;
inline constexpr std::uint8_t kIdCoreTemperature = 0x05;
inline constexpr std::uint8_t kIdBoardTemperature = 0x06;
inline constexpr std::uint8_t kIdAck = 0x07;
inline constexpr std::uint8_t kIdPanelButtonDown = 0x08;
inline constexpr std::uint8_t kIdPanelAnalogChange = 0x09;
inline constexpr std::uint8_t kIdHwVersion = 0x0A;

struct ProtocolError {
  enum class Kind { OutsideWindow, TooLong, Empty, Short, UnknownId, Frame };

  Kind kind = Kind::Empty;
  std::uint32_t address = 0;  // OutsideWindow
  std::size_t length = 0;     // OutsideWindow, TooLong
  std::size_t maximum = 0;    // TooLong
  std::uint8_t id = 0;        // Short, UnknownId
  std::size_t needed = 0;     // Short: bytes needed after the id
  std::size_t arrived = 0;    // Short: bytes that followed the id
  CobsError frame;            // Frame

  static ProtocolError outside_window(std::uint32_t address, std::size_t length);
  static ProtocolError too_long(std::size_t length, std::size_t maximum);
  static ProtocolError empty();
  static ProtocolError short_reply(std::uint8_t id, std::size_t needed, std::size_t arrived);
  static ProtocolError unknown_id(std::uint8_t id);
  static ProtocolError from_frame(CobsError e);

  std::string text() const;
};

// The payload of a request; TooLong for an oversized block (tested first),
// OutsideWindow for a FirmwareBlock outside the firmware window.
Result<Bytes, ProtocolError> encode_request(const Request& request);

// The whole frame to send: encode_request, then frame_payload.
Result<Bytes, ProtocolError> encode_frame(const Request& request);

// One payload as the frame receiver delivered it. Bytes beyond what a kind
// needs are ignored.
Result<Reply, ProtocolError> parse_reply(ByteView payload);

// The kind's name: "ProgramData", "Ack", ...
std::string_view reply_name(const Reply& reply);

// The printed form used in the text of an unexpected answer:
// "ProgramData([1, 2, 255])", "Ack", "PanelAnalogChange { index: 2, value: 1023 }".
std::string reply_text(const Reply& reply);

// A float as replies print it: the shortest decimal that reads back as the
// same 32-bit value, ".0" after a whole number, exponent form ("1e-5",
// "1.5e16") when not zero and below 0.0001 or at least 1e16 in magnitude;
// "NaN", "inf", "-inf".
std::string float_text(float value);

}  // namespace ql::core
