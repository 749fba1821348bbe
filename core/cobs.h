// COBS framing of the instrument's serial line: a frame is 0x00, the COBS
// encoding of the payload (Cheshire and Baker), 0x00. This module turns an
// outgoing payload into a frame and gathers incoming bytes back into
// payloads.
//
// The free functions are pure. A FrameReceiver is owned by one link and used
// from one thread at a time; it never fails: corrupt, empty or overlong
// frames are dropped silently.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/result.h"

namespace ql::core {

// Largest outgoing payload; the largest outgoing frame is therefore 67 bytes.
inline constexpr std::size_t kMaxPayload = 64;
// Largest incoming frame, in encoded bytes between the delimiters.
inline constexpr std::size_t kMaxEncodedFrame = 128;
inline constexpr std::uint8_t kFrameDelimiter = 0x00;

struct CobsError {
  enum class Kind { ZeroInFrame, Truncated, PayloadTooLong };

  Kind kind = Kind::Truncated;
  std::size_t length = 0;  // PayloadTooLong: the payload's length

  // "a zero byte inside a COBS frame", "truncated COBS frame",
  // "a 65 byte payload, the maximum is 64"
  std::string text() const;
};

// Blocks of a code byte n (1-255) and n - 1 non-zero bytes. Empty input
// gives 0x01.
Bytes cobs_encode(ByteView data);

// The bytes between two delimiters back into the payload. ZeroInFrame when
// a code byte is 0 or a zero lies among a block's data, Truncated when a
// block reaches past the end. Empty input gives an empty payload.
Result<Bytes, CobsError> cobs_decode(ByteView encoded);

// 0x00, cobs_encode(payload), 0x00; PayloadTooLong above kMaxPayload bytes.
Result<Bytes, CobsError> frame_payload(ByteView payload);

// Gathers incoming frames from a byte stream that arrives in pieces of any
// size. Bytes before the first 0x00 (after creation or reset) are ignored.
class FrameReceiver {
 public:
  // The non-empty payloads completed by `bytes`, in the order their closing
  // 0x00 arrived. Frames may be split across calls.
  std::vector<Bytes> feed(ByteView bytes);

  // Back to the state of a new receiver.
  void reset();

  bool in_frame() const { return in_frame_; }
  std::size_t buffered() const { return buffer_.size(); }

 private:
  Bytes buffer_;
  bool in_frame_ = false;
};

}  // namespace ql::core
