/*
 * Encodes payloads into zero-free blocks, wraps them in delimiters and recovers them from a byte
 * stream. Outgoing data goes through frame_payload, which calls cobs_encode; incoming bytes
 * collect in the receiver's buffer_ until a delimiter hands them to cobs_decode. An encoded body
 * holds no zero, so 0x00 can mark the frame boundaries and the receiver can pick up again at the
 * next one after an error.
 */
#include "core/cobs.h"

namespace ql::core {
namespace {

constexpr std::uint8_t kFullBlockCode = 0xFF;  // 254 data bytes, no zero after them

}  // namespace

std::string CobsError::text() const {
  switch (kind) {
    case Kind::ZeroInFrame: return "a zero byte inside a COBS frame";
    case Kind::Truncated: return "truncated COBS frame";
    case Kind::PayloadTooLong:
      return "a " + std::to_string(length) + " byte payload, the maximum is " +
             std::to_string(kMaxPayload);
  }
  return {};
}

Bytes cobs_encode(ByteView data) {
  Bytes out;
  out.reserve(data.size() + data.size() / 254 + 2);
  std::size_t code_at = 0;
  // Holds the place of the block's code until its length is known. For example 11 22 00 33 (hex)
  // becomes 03 11 22 02 33.
  out.push_back(0);
  std::uint8_t code = 1;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == 0) {
      out[code_at] = code;
      code_at = out.size();
      out.push_back(0);
      code = 1;
      continue;
    }
    out.push_back(data[i]);
    if (++code == kFullBlockCode) {
      out[code_at] = code;
      // A full block at the very end needs nothing after it: its code
      // already says that no zero follows.
      if (i + 1 == data.size()) return out;
      code_at = out.size();
      out.push_back(0);
      code = 1;
    }
  }
  out[code_at] = code;
  return out;
}

Result<Bytes, CobsError> cobs_decode(ByteView encoded) {
  Bytes out;
  out.reserve(encoded.size());
  std::size_t i = 0;
  while (i < encoded.size()) {
    const std::uint8_t code = encoded[i];
    if (code == 0) return fail(CobsError{CobsError::Kind::ZeroInFrame, 0});
    const std::size_t end = i + code;  // one past the block's last data byte
    // Must come before the loop below, which reads up to end with no bounds check of its own.
    if (end > encoded.size()) return fail(CobsError{CobsError::Kind::Truncated, 0});
    for (std::size_t k = i + 1; k < end; ++k) {
      if (encoded[k] == 0) return fail(CobsError{CobsError::Kind::ZeroInFrame, 0});
      out.push_back(encoded[k]);
    }
    // A block that is not full implies a zero after its data, unless it is the last: 02 11 01
    // gives 11 00.
    if (code < kFullBlockCode && end < encoded.size()) out.push_back(0);
    i = end;
  }
  return out;
}

Result<Bytes, CobsError> frame_payload(ByteView payload) {
  if (payload.size() > kMaxPayload) {
    return fail(CobsError{CobsError::Kind::PayloadTooLong, payload.size()});
  }
  Bytes frame;
  frame.reserve(payload.size() + 3);
  frame.push_back(kFrameDelimiter);
  const Bytes body = cobs_encode(payload);
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(kFrameDelimiter);
  return frame;
}

std::vector<Bytes> FrameReceiver::feed(ByteView bytes) {
  std::vector<Bytes> payloads;
  for (std::uint8_t byte : bytes) {
    if (byte == kFrameDelimiter) {
      // One delimiter both closes a frame and opens the next. Back-to-back delimiters leave
      // buffer_ empty and yield nothing.
      if (in_frame_ && !buffer_.empty()) {
        auto decoded = cobs_decode(buffer_);
        if (decoded.ok() && !decoded->empty()) payloads.push_back(std::move(*decoded));
      }
      buffer_.clear();
      in_frame_ = true;
    } else if (in_frame_) {
      // The 129th byte drops the frame. What follows is ignored until the next 0x00, which opens a
      // new frame without decoding.
      if (buffer_.size() >= kMaxEncodedFrame) {
        buffer_.clear();
        in_frame_ = false;
      } else {
        buffer_.push_back(byte);
      }
    }
  }
  return payloads;
}

void FrameReceiver::reset() {
  buffer_.clear();
  in_frame_ = false;
}

}  // namespace ql::core
