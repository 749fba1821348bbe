/*
 * Checks the COBS codec, the framing that puts a zero byte on each side of an encoded payload, and
 * the receiver that cuts a byte stream back into payloads. An encoded body holds no zero, so 0x00
 * can mark frame borders and nothing else. The codec is held to fixed vectors and round trips; the
 * receiver gets streams that are split, joined, damaged or overlong. It keeps a partial frame
 * between feed calls, so the order of calls within a test matters.
 */
#include "core/cobs.h"

#include <vector>

#include <gtest/gtest.h>

namespace ql::core {
namespace {

// The bytes are never zero, so block borders in the encoding depend on the length alone. With
// `first` at 1 the values run 1 to 255 and start over; a larger `first` can wrap to 0, which
// becomes 0x77.
Bytes run(std::size_t n, std::uint8_t first = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i % 255);
  for (auto& x : b)
    if (x == 0) x = 0x77;
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(CobsEncode, KnownEncodings) {
  struct Case {
    Bytes in, out;
  };
  const Bytes r254 = run(254), r255 = run(255);
  // A code byte c is followed by c - 1 data bytes and then stands for a zero, except at the end of
  // the body or when c is 0xFF. So 254 nonzero bytes fill one 0xFF block exactly, a 255th opens a
  // second block with code 0x02, and a zero after the full block needs its own 01 01.
  const std::vector<Case> cases = {
      {{}, {0x01}},
      {{0x00}, {0x01, 0x01}},
      {{0x00, 0x00}, {0x01, 0x01, 0x01}},
      {{0x11, 0x22, 0x00, 0x33}, {0x03, 0x11, 0x22, 0x02, 0x33}},
      {{0x11, 0x00}, {0x02, 0x11, 0x01}},
      {r254, cat({{0xFF}, r254})},
      {r255, cat({{0xFF}, Bytes(r255.begin(), r255.begin() + 254), {0x02, r255.back()}})},
      {cat({r254, {0x00}}), cat({{0xFF}, r254, {0x01, 0x01}})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cobs_encode(c.in), c.out);
    auto back = cobs_decode(c.out);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c.in);
  }
  EXPECT_EQ(cobs_encode(r254).size(), 255u);
}

TEST(CobsEncode, RoundTripsEveryLengthAndZeroPattern) {
  // Lengths go one by one up to 20, then in steps of 37 up to 575, which passes the block borders
  // at 254 and 508.
  for (std::size_t n = 0; n <= 600; n += (n < 20 ? 1 : 37)) {
    // Zeros every 254 or 255 bytes leave nonzero runs of 253 and 254, just short of a full block
    // and exactly one.
    for (std::size_t zero_every : {0u, 1u, 2u, 7u, 254u, 255u}) {
      Bytes in = run(n);
      if (zero_every)
        for (std::size_t i = 0; i < n; i += zero_every) in[i] = 0;
      const Bytes enc = cobs_encode(in);
      for (std::uint8_t b : enc) ASSERT_NE(b, 0);
      auto dec = cobs_decode(enc);
      ASSERT_TRUE(dec.ok()) << n;
      EXPECT_EQ(*dec, in) << n << " " << zero_every;
    }
  }
}

TEST(CobsDecode, ErrorsAndEdgeCases) {
  struct Case {
    Bytes in;
    bool ok;
    Bytes out;
    CobsError::Kind kind;
  };
  using K = CobsError::Kind;
  // Rows that decode do not use `kind`. Code 0x03 promises two bytes, so 03 11 is truncated; a
  // zero is refused both as data (02 00) and as a code (01 00).
  const std::vector<Case> cases = {
      {{}, true, {}, K::Truncated},
      {{0x01}, true, {}, K::Truncated},
      {{0x03, 0x11, 0x22, 0x02, 0x33}, true, {0x11, 0x22, 0x00, 0x33}, K::Truncated},
      {{0x03, 0x11}, false, {}, K::Truncated},
      {{0xFF}, false, {}, K::Truncated},
      {{0x02, 0x00}, false, {}, K::ZeroInFrame},
      {{0x00}, false, {}, K::ZeroInFrame},
      {{0x01, 0x00}, false, {}, K::ZeroInFrame},
  };
  for (const Case& c : cases) {
    auto r = cobs_decode(c.in);
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*r, c.out);
    } else {
      EXPECT_EQ(r.error().kind, c.kind);
    }
  }
  EXPECT_EQ(cobs_decode(Bytes{0x03, 0x11}).error().text(), "truncated COBS frame");
  EXPECT_EQ(cobs_decode(Bytes{0x02, 0x00}).error().text(), "a zero byte inside a COBS frame");
}

TEST(FramePayload, WrapsAndLimitsThePayload) {
  auto f = frame_payload(Bytes{0x11, 0x22, 0x00, 0x33});
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f, (Bytes{0x00, 0x03, 0x11, 0x22, 0x02, 0x33, 0x00}));
  EXPECT_EQ(*frame_payload(Bytes{}), (Bytes{0x00, 0x01, 0x00}));
  auto full = frame_payload(run(64));
  ASSERT_TRUE(full.ok());
  // 64 nonzero bytes plus one code byte and two delimiters make 67. The limit of 64 applies to the
  // payload before encoding.
  EXPECT_EQ(full->size(), 67u);
  auto over = frame_payload(run(65));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, CobsError::Kind::PayloadTooLong);
  EXPECT_EQ(over.error().text(), "a 65 byte payload, the maximum is 64");
}

TEST(FrameReceiver, SplitAnywhereYieldsThePayloadOnce) {
  const Bytes stream = {0x00, 0x03, 0x11, 0x22, 0x00};
  // Cuts at 0 and 5 make one of the two calls empty, which must neither lose nor repeat the
  // payload.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    FrameReceiver rx;
    std::vector<Bytes> got = rx.feed(ByteView(stream).first(cut));
    auto more = rx.feed(ByteView(stream).subspan(cut));
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_EQ(got.size(), 1u) << cut;
    EXPECT_EQ(got[0], (Bytes{0x11, 0x22}));
  }
}

TEST(FrameReceiver, ByteByByteAndSeveralPerCall) {
  // The first two frames have delimiters of their own; the third shares the zero that closes the
  // second, so a closing delimiter also opens the next frame.
  const Bytes stream = {0x00, 0x02, 0x07, 0x00, 0x00, 0x03, 0x04, 0x01, 0x00, 0x02, 0x07, 0x00};
  FrameReceiver one;
  std::vector<Bytes> got;
  for (std::uint8_t b : stream) {
    for (auto& p : one.feed(Bytes{b})) got.push_back(p);
  }
  const std::vector<Bytes> want = {{0x07}, {0x04, 0x01}, {0x07}};
  EXPECT_EQ(got, want);
  FrameReceiver all;
  EXPECT_EQ(all.feed(stream), want);
}

TEST(FrameReceiver, DropsWhatCannotBeAPayload) {
  FrameReceiver rx;
  // Before the first delimiter, even a whole frame's worth is ignored.
  EXPECT_TRUE(rx.feed(Bytes{0x02, 0x07}).empty());
  EXPECT_FALSE(rx.in_frame());
  // Empty frame, the empty payload 01, a truncated and a zero-code frame.
  EXPECT_TRUE(rx.feed(Bytes{0x00, 0x00, 0x01, 0x00, 0x03, 0x11, 0x00}).empty());
  // The last delimiter has already opened a new frame, which is why the next feed needs no leading
  // zero.
  EXPECT_TRUE(rx.in_frame());
  // The stream goes on undisturbed.
  EXPECT_EQ(rx.feed(Bytes{0x02, 0x07, 0x00}), (std::vector<Bytes>{{0x07}}));
}

TEST(FrameReceiver, ResetForgetsThePartialFrame) {
  FrameReceiver rx;
  rx.feed(Bytes{0x00, 0x03, 0x11});
  // Without the reset, 0x22 and 0x00 would complete the frame as 11 22. After it, 0x22 is skipped
  // and the 0x00 only opens the next frame.
  rx.reset();
  EXPECT_FALSE(rx.in_frame());
  EXPECT_EQ(rx.buffered(), 0u);
  EXPECT_TRUE(rx.feed(Bytes{0x22, 0x00}).empty());
  EXPECT_EQ(rx.feed(Bytes{0x02, 0x09, 0x00}), (std::vector<Bytes>{{0x09}}));
}

TEST(FrameReceiver, OverlongFrameIsDroppedUpToTheNextDelimiter) {
  // 128 encoded bytes: one 0x80 block of 127 data bytes.
  Bytes max_frame = {0x80};
  for (int i = 0; i < 127; ++i) max_frame.push_back(static_cast<std::uint8_t>(1 + i));
  FrameReceiver rx;
  auto got = rx.feed(cat({{0x00}, max_frame, {0x00}}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 127u);

  // A 129th byte throws the frame away; what follows up to the next 0x00
  // (even a well-formed frame body) is ignored; the frame after is received.
  Bytes over = max_frame;
  over.push_back(0x05);
  // `over` needs no leading zero because the delimiter that closed max_frame opened it. The 0x00
  // after 02 07 ends the skipping and opens the frame that yields 08.
  got = rx.feed(cat({over, {0x02, 0x07}, {0x00}, {0x02, 0x08, 0x00}}));
  EXPECT_EQ(got, (std::vector<Bytes>{{0x08}}));
}

}  // namespace
}  // namespace ql::core
