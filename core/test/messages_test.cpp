/*
 * Checks the layer that turns typed requests into payload bytes and frames, and payload bytes into
 * typed replies and their printed text. The first payload byte tells the kind, and wider numbers
 * follow low byte first. Requests are checked against size and address limits before any bytes
 * come out, and the framed form must report the same error as the bare payload. Replies must bring
 * at least the bytes their kind needs. The float tests at the end cover the number format that
 * printed replies also show.
 */
#include "core/messages.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace ql::core {
namespace {

// Counting up from 1 makes a lost, repeated or swapped byte show up in a comparison.
Bytes seq(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i + 1);
  return b;
}

// Sends the bit pattern of the float, low byte first: 0.5f is 0x3F000000 and becomes 00 00 00 3F.
// The memcpy is the defined way to get at the bits; reading the float through an integer pointer
// would break the aliasing rules.
void put_f32(Bytes& b, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

TEST(EncodeRequest, EveryKindHasItsLayout) {
  struct Case {
    Request request;
    Bytes payload;
  };
  // A write block has a four-byte address but a single length byte, so 12 data bytes make 6 + 12 =
  // 18. A read block gives its length four bytes.
  Bytes write12 = {0x0B, 0x20, 0x00, 0x00, 0x00, 0x0C};
  const Bytes data12 = seq(12);
  write12.insert(write12.end(), data12.begin(), data12.end());
  // 0x0807FFE0 + 32 is 0x08080000, so this is the last place where a full 32 byte block fits the
  // window.
  Bytes fw = {0x15, 0xE0, 0xFF, 0x07, 0x08, 0x20};
  const Bytes data32 = seq(32);
  fw.insert(fw.end(), data32.begin(), data32.end());
  // Slots take two bytes, low byte first: 499 is 0x01F3 and becomes F3 01. Blocks of length 0 are
  // accepted for both reading and writing.
  const std::vector<Case> cases = {
      {Request::Opcode01{}, {0x01}},
      {Request::Opcode02{}, {0x02}},
      {Request::AskCalibration{7, 5, 39}, {0x05, 0x07, 0x05, 0x27}},
      {Request::ReadBlock{16, 16}, {0x0A, 0x10, 0, 0, 0, 0x10, 0, 0, 0}},
      {Request::ReadBlock{0x01020304, 0}, {0x0A, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0}},
      {Request::WriteBlock{32, data12}, write12},
      {Request::WriteBlock{0, {}}, {0x0B, 0, 0, 0, 0, 0}},
      {Request::LoadSlot{499}, {0x0C, 0xF3, 0x01}},
      {Request::SaveSlot{258}, {0x0D, 0x02, 0x01}},
      {Request::Opcode0E{}, {0x0E}},
      {Request::Opcode0F{}, {0x0F}},
      {Request::Opcode12{}, {0x12}},
      {Request::Opcode13{}, {0x13}},
      {Request::Opcode14{}, {0x14}},
      {Request::FirmwareBlock{0x0807FFE0, data32}, fw},
  };
  for (const Case& c : cases) {
    auto r = encode_request(c.request);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.payload);
  }
  EXPECT_EQ(encode_request(Request::WriteBlock{32, data12})->size(), 18u);
}

TEST(EncodeRequest, RefusesOversizeAndOutOfWindowBlocks) {
  struct Case {
    Request request;
    std::string text;
  };
  // Program blocks stop at 16 bytes, firmware blocks at 32. 0x0807FFF0 + 32 runs 16 bytes past the
  // window, and 0xFFFFFFF0 + 32 must not pass by wrapping round to 0x10.
  const std::vector<Case> cases = {
      {Request::WriteBlock{0, seq(17)}, "a 17 byte block, the maximum is 16"},
      {Request::ReadBlock{0, 17}, "a 17 byte block, the maximum is 16"},
      {Request::ReadBlock{0, 0xFFFFFFFF}, "a 4294967295 byte block, the maximum is 16"},
      {Request::FirmwareBlock{0x0807FFF0, seq(32)},
       "record di 32 byte a 0x0807FFF0: fuori dalla finestra consentita 0x08020000-0x0807FFFF"},
      {Request::FirmwareBlock{0x0801FFFF, seq(1)},
       "record di 1 byte a 0x0801FFFF: fuori dalla finestra consentita 0x08020000-0x0807FFFF"},
      {Request::FirmwareBlock{0xFFFFFFF0, seq(32)},
       "record di 32 byte a 0xFFFFFFF0: fuori dalla finestra consentita 0x08020000-0x0807FFFF"},
      // The length is judged before the window.
      {Request::FirmwareBlock{0x08020000, seq(33)}, "a 33 byte block, the maximum is 32"},
      {Request::FirmwareBlock{0, seq(33)}, "a 33 byte block, the maximum is 32"},
  };
  for (const Case& c : cases) {
    auto r = encode_request(c.request);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.text);
    // A refused request must give no frame either, and the reason must come through unchanged.
    auto f = encode_frame(c.request);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().text(), c.text);
  }
}

TEST(EncodeFrame, FramesThePayload) {
  auto f = encode_frame(Request::LoadSlot{499});
  ASSERT_TRUE(f.ok());
  // The payload 0C F3 01 has no zero, so one block with code 04 carries it. For slot 0 below, the
  // payload 0C 00 00 becomes 02 0C 01 01.
  EXPECT_EQ(*f, (Bytes{0x00, 0x04, 0x0C, 0xF3, 0x01, 0x00}));
  auto z = encode_frame(Request::LoadSlot{0});
  ASSERT_TRUE(z.ok());
  EXPECT_EQ(*z, (Bytes{0x00, 0x02, 0x0C, 0x01, 0x01, 0x00}));
  // The error is built by hand because the requests above cannot cause it: the largest, a full
  // firmware block, has 6 + 32 = 38 bytes, well under 64.
  EXPECT_EQ(ProtocolError::from_frame(CobsError{CobsError::Kind::PayloadTooLong, 70}).text(),
            "a 70 byte payload, the maximum is 64");
}

TEST(InFirmwareWindow, EdgesAndOverflow) {
  EXPECT_TRUE(in_firmware_window(0x08020000, 0));
  // 0x08020000 + 0x60000 is 0x08080000, the exclusive end, so this run fills the whole window.
  EXPECT_TRUE(in_firmware_window(0x08020000, 0x60000));
  EXPECT_FALSE(in_firmware_window(0x08020000, 0x60001));
  EXPECT_FALSE(in_firmware_window(0x0801FFFF, 1));
  EXPECT_TRUE(in_firmware_window(0x0807FFFF, 1));
  EXPECT_TRUE(in_firmware_window(0x08080000, 0));  // an empty run touches nothing
  EXPECT_FALSE(in_firmware_window(0x08080000, 1));
  // The end is 0x1FFFFFFFE, more than 32 bits can hold, and the answer must still be no.
  EXPECT_FALSE(in_firmware_window(0xFFFFFFFF, 0xFFFFFFFFull));
}

TEST(ParseReply, ErrorsHaveTheirTexts) {
  struct Case {
    Bytes payload;
    std::string text;
  };
  // All 17 announced bytes are present, so only the block limit can refuse this reply.
  Bytes over = {0x04, 0x11};
  const Bytes s17 = seq(17);
  over.insert(over.end(), s17.begin(), s17.end());
  // The counts leave out the id byte. 04 03 AA BB needs the length byte plus 3 data bytes, 4 in
  // all, and has 3. Kind 1 needs 3 + 6 x 4 = 27, kind 2 needs 2 + 4 = 6. The row 04 FF has no data
  // at all but reports the limit, so the announced length is judged before the bytes are counted.
  const std::vector<Case> cases = {
      {{}, "empty message"},
      {{0x04}, "reply 4: 1 bytes are needed, 0 arrived"},
      {{0x04, 0x03, 0xAA, 0xBB}, "reply 4: 4 bytes are needed, 3 arrived"},
      {over, "a 17 byte block, the maximum is 16"},
      {{0x04, 0xFF}, "a 255 byte block, the maximum is 16"},
      {{0x03}, "unknown reply: id 3"},
      {{0x00}, "unknown reply: id 0"},
      {{0x0B}, "unknown reply: id 11"},
      {{0xFF, 1, 2, 3}, "unknown reply: id 255"},
      {{0x09, 1, 2, 3, 4, 5, 6, 7}, "reply 9: 8 bytes are needed, 7 arrived"},
      {{0x05, 1, 2, 3}, "reply 5: 4 bytes are needed, 3 arrived"},
      {{0x06}, "reply 6: 4 bytes are needed, 0 arrived"},
      {{0x0A, 1}, "reply 10: 4 bytes are needed, 1 arrived"},
      {{0x08, 1, 2}, "reply 8: 4 bytes are needed, 2 arrived"},
      {{0x01, 0, 0, 0}, "reply 1: 27 bytes are needed, 3 arrived"},
      {{0x02, 1, 2, 3, 4, 5}, "reply 2: 6 bytes are needed, 5 arrived"},
  };
  for (const Case& c : cases) {
    auto r = parse_reply(c.payload);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(ParseReply, ReadsEveryKind) {
  auto ack = parse_reply(Bytes{0x07});
  ASSERT_TRUE(ack.ok());
  EXPECT_TRUE(ack->is<Reply::Ack>());
  // Bytes beyond what the kind needs are ignored, as is the 0xDD after the three announced data
  // bytes below.
  EXPECT_TRUE(parse_reply(Bytes{0x07, 0x99, 0x98})->is<Reply::Ack>());

  auto data = parse_reply(Bytes{0x04, 0x03, 0xAA, 0xBB, 0xCC, 0xDD});
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(data->get_if<Reply::ProgramData>()->data, (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_TRUE(parse_reply(Bytes{0x04, 0x00})->get_if<Reply::ProgramData>()->data.empty());

  auto hw = parse_reply(Bytes{0x0A, 0x07, 0, 0, 0});
  EXPECT_EQ(hw->get_if<Reply::HwVersion>()->value, 7u);
  auto button = parse_reply(Bytes{0x08, 0x03, 0, 0, 1});
  // The high byte 01 must survive: the value is a full 32 bits, low byte first.
  EXPECT_EQ(button->get_if<Reply::PanelButtonDown>()->value, 0x01000003u);
  auto analog = parse_reply(Bytes{0x09, 2, 0, 0, 0, 0xFF, 0x03, 0, 0});
  EXPECT_EQ(analog->get_if<Reply::PanelAnalogChange>()->index, 2u);
  EXPECT_EQ(analog->get_if<Reply::PanelAnalogChange>()->value, 1023u);

  Bytes temp = {0x05};
  put_f32(temp, 36.5f);
  EXPECT_EQ(parse_reply(temp)->get_if<Reply::CoreTemperature>()->value, 36.5f);
  // Kinds 5 and 6 share one layout, so changing the id alone must give the same number as the
  // other kind.
  temp[0] = 0x06;
  EXPECT_EQ(parse_reply(temp)->get_if<Reply::BoardTemperature>()->value, 36.5f);

  Bytes cal = {0x01, 7, 5, 39};
  const float coeff[6] = {1.0f, 0.5f, 0.0f, -2.25f, 0.001f, 3.0f};
  for (float f : coeff) put_f32(cal, f);
  auto c = parse_reply(cal);
  ASSERT_TRUE(c.ok());
  const auto* rc = c->get_if<Reply::ReadCalibration>();
  // get_if gives null when the reply is of another kind, so the test has to stop here before the
  // pointer is used.
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(rc->voice, 7);
  EXPECT_EQ(rc->part, 5);
  EXPECT_EQ(rc->index, 39);
  // Exact comparison is right even for 0.001f, which has no exact binary form, because the bits
  // travel unchanged.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rc->coeff[static_cast<std::size_t>(i)], coeff[i]);

  Bytes zero = {0x02, 1, 2};
  put_f32(zero, 0.5f);
  auto z = parse_reply(zero);
  ASSERT_TRUE(z.ok());
  const auto* rz = z->get_if<Reply::ReadZero>();
  ASSERT_NE(rz, nullptr);
  EXPECT_EQ(rz->voice, 1);
  EXPECT_EQ(rz->part, 2);
  EXPECT_EQ(rz->zero, 0.5f);
}

TEST(ReplyText, PrintedForms) {
  struct Case {
    Reply reply;
    std::string text;
  };
  // Floats keep a decimal part even when whole (41.0), integers and data bytes print as plain
  // decimals, and a reply without fields prints its bare name.
  const std::vector<Case> cases = {
      {Reply::ProgramData{{1, 2, 255}}, "ProgramData([1, 2, 255])"},
      {Reply::ProgramData{{}}, "ProgramData([])"},
      {Reply::CoreTemperature{36.5f}, "CoreTemperature(36.5)"},
      {Reply::BoardTemperature{41.0f}, "BoardTemperature(41.0)"},
      {Reply::HwVersion{7}, "HwVersion(7)"},
      {Reply::PanelButtonDown{3}, "PanelButtonDown(3)"},
      {Reply::Ack{}, "Ack"},
      {Reply::PanelAnalogChange{2, 1023}, "PanelAnalogChange { index: 2, value: 1023 }"},
      {Reply::ReadCalibration{0, 5, 39, {1.0f, 0.5f, 0.0f, -2.25f, 0.001f, 3.0f}},
       "ReadCalibration { voice: 0, part: 5, index: 39, coeff: [1.0, 0.5, 0.0, -2.25, 0.001, 3.0] }"},
      {Reply::ReadZero{1, 2, 0.5f}, "ReadZero { voice: 1, part: 2, zero: 0.5 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_text(c.reply), c.text);
}

TEST(FloatText, ShortestRoundTripWithExponentRules) {
  struct Case {
    float value;
    std::string text;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The text has the fewest digits that read back as the same float, so 1e15f prints as a round
  // number although it is stored as 999999986991104. Plain notation runs from 0.0001 up to just
  // below 1e16; outside that an exponent is used, with no plus sign and no added .0, as in 1e16.
  // Negative zero keeps its sign.
  const std::vector<Case> cases = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1.0f, "1.0"},
      {-2.25f, "-2.25"},
      {0.1f, "0.1"},
      {0.001f, "0.001"},
      {0.0001f, "0.0001"},
      {1e-5f, "1e-5"},
      {-1.5e-7f, "-1.5e-7"},
      {1.5e16f, "1.5e16"},
      {1e16f, "1e16"},
      {1e15f, "1000000000000000.0"},
      {123456.79f, "123456.79"},
      {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e38"},
      {1e-45f, "1e-45"},
      {std::nanf(""), "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  // Comparing texts also covers NaN, which is not equal even to itself as a float.
  for (const Case& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(FloatText, ReadsBackAsTheSameValue) {
  // Steps through 170 positive bit patterns, from the smallest subnormal to just below infinity at
  // 0x7F800000. One exponent spans 0x00800000 patterns, so each step moves on by one or two
  // exponents and also changes the low digits.
  for (std::uint32_t bits = 0x00000001; bits < 0x7F800000; bits += 0x00C0FFEE) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    const std::string t = float_text(f);
    // strtof rounds to the nearest float, so one digit too few in the text would show up here as a
    // different value.
    EXPECT_EQ(std::strtof(t.c_str(), nullptr), f) << t;
  }
}

}  // namespace
}  // namespace ql::core
