// Decodes arbitrary bytes as a COBS frame body and encodes arbitrary bytes:
// encoding never yields a zero byte and always decodes back; a decoded
// payload encodes to a canonical body that decodes to the same payload.
#include <cstddef>
#include <cstdint>

#include "core/cobs.h"
#include "core/test/fuzz/check.h"

using ql::core::Bytes;
using ql::core::ByteView;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView in(data, size);

  auto decoded = ql::core::cobs_decode(in);
  if (decoded.ok()) {
    QL_FUZZ_CHECK(decoded->size() <= size);
    const Bytes canonical = ql::core::cobs_encode(*decoded);
    auto again = ql::core::cobs_decode(canonical);
    QL_FUZZ_CHECK(again.ok() && *again == *decoded);
  } else {
    QL_FUZZ_CHECK(!decoded.error().text().empty());
  }

  const Bytes encoded = ql::core::cobs_encode(in);
  for (std::uint8_t b : encoded) QL_FUZZ_CHECK(b != 0);
  QL_FUZZ_CHECK(encoded.size() <= size + size / 254 + 1);
  auto back = ql::core::cobs_decode(encoded);
  QL_FUZZ_CHECK(back.ok() && *back == Bytes(in.begin(), in.end()));

  auto frame = ql::core::frame_payload(in);
  QL_FUZZ_CHECK(frame.ok() == (size <= ql::core::kMaxPayload));
  return 0;
}
