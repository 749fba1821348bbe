// Feeds arbitrary serial bytes to the frame receiver, whole and in pieces:
// the pieces must not change what comes out, and every payload must be one
// a well-formed frame could carry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/cobs.h"
#include "core/test/fuzz/check.h"

using ql::core::Bytes;
using ql::core::ByteView;
using ql::core::FrameReceiver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size; the rest is the stream.
  const std::size_t piece = 1 + data[0] % 17;
  const ByteView stream(data + 1, size - 1);

  FrameReceiver whole;
  const std::vector<Bytes> at_once = whole.feed(stream);

  FrameReceiver split;
  std::vector<Bytes> in_pieces;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    for (Bytes& p : split.feed(stream.subspan(at, std::min(piece, stream.size() - at)))) {
      in_pieces.push_back(std::move(p));
    }
  }
  QL_FUZZ_CHECK(at_once == in_pieces);
  QL_FUZZ_CHECK(whole.in_frame() == split.in_frame());
  QL_FUZZ_CHECK(whole.buffered() <= ql::core::kMaxEncodedFrame);

  for (const Bytes& p : at_once) {
    QL_FUZZ_CHECK(!p.empty());
    QL_FUZZ_CHECK(p.size() < ql::core::kMaxEncodedFrame);
    // The payload, framed again, comes back unchanged from a fresh receiver.
    Bytes frame = {0};
    const Bytes enc = ql::core::cobs_encode(p);
    frame.insert(frame.end(), enc.begin(), enc.end());
    frame.push_back(0);
    FrameReceiver again;
    const std::vector<Bytes> back = again.feed(frame);
    QL_FUZZ_CHECK(back.size() == 1 && back[0] == p);
  }
  whole.reset();
  QL_FUZZ_CHECK(!whole.in_frame() && whole.buffered() == 0);
  return 0;
}
