/*
 * Exercises InstrumentLink against an emulated instrument, checking both ends of the cable: what
 * the link returned and which requests the emulator logged. The fixture starts the emulator and
 * opens the link on its port path; a test then arms a fault, if it wants one, before calling the
 * operation that should meet it. Faults are placed by counting requests or replies, so the order
 * of exchanges inside load, write and calibration reads is part of what is tested. The tests about
 * who may hold the port also fork a child, which opens the same path and sends the text it got
 * back through a pipe.
 */
#include "device/link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "testing/emulator/emulator.h"

namespace ql::device {
namespace {

using namespace std::chrono_literals;
using ql::testing::Emulator;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Request opcodes only. Replies number their kinds separately: a reply that begins with 0x0A is a
// HwVersion and one that begins with 0x05 a CoreTemperature, which the echo tests below rely on.
constexpr std::uint8_t kLoadSlot = 0x0C, kReadBlock = 0x0A, kWriteBlock = 0x0B, kSaveSlot = 0x0D,
                       kAskCalibration = 0x05;

// Shifting the bits out from the low end gives little-endian bytes whatever the host's own order:
// 1.0f is 0x3F800000 and comes out as 00 00 80 3F.
core::Bytes float_bytes(std::initializer_list<float> values) {
  core::Bytes out;
  for (float f : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return out;
}

// ReadCalibration { voice: 0, part: 5, index: 39, coeff: [1.0, 0.5, 0.0, -2.25, 0.001, 3.0] }
core::Bytes calibration_payload() {
  // Four bytes of head, then six floats of four bytes: 28 in all.
  core::Bytes p{0x01, 0, 5, 39};
  auto f = float_bytes({1.0f, 0.5f, 0.0f, -2.25f, 0.001f, 3.0f});
  p.insert(p.end(), f.begin(), f.end());
  return p;
}

std::size_t count_of(const std::vector<std::uint8_t>& ops, std::uint8_t op) {
  return static_cast<std::size_t>(std::count(ops.begin(), ops.end(), op));
}

// Each test gets a fresh emulator and a link that has sent nothing yet. That is why tests can
// count opcodes from 0 and expect exact totals: opening the port makes no request.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto e = Emulator::start({.seed = 3});
    // A fatal failure in SetUp keeps the test body from running, so the bodies may dereference
    // emu_ and link_ without checking.
    ASSERT_TRUE(e.ok()) << e.error();
    emu_ = std::move(*e);
    auto l = InstrumentLink::open(PortCandidate{emu_->port_path(), "SERIAL1"});
    ASSERT_TRUE(l.ok()) << l.error().text();
    link_.emplace(std::move(*l));
  }

  // A Program unlike the one in `slot`: another slot's sound under a new name.
  core::Program different_from(std::uint16_t slot) {
    // The sound comes from the following slot, so `slot` must have one: 499 is the last of the
    // working range and cannot be passed here.
    core::Program p = emu_->slot(static_cast<std::uint16_t>(slot + 1));
    EXPECT_TRUE(core::set_name(p, "Written " + std::to_string(slot)).ok());
    return p;
  }

  // Declared before link_ so that it is destroyed after it: the link closes its port while the
  // emulator is still there. link_ is optional so that a test can drop it early.
  std::unique_ptr<Emulator> emu_;
  std::optional<InstrumentLink> link_;
};

TEST_F(LinkTest, LoadProgramGivesWhatTheSlotHolds) {
  // Both ends of the working range, 0 and 499, and two slots between them.
  for (std::uint16_t slot : std::initializer_list<std::uint16_t>{0, 7, 250, 499}) {
    // The log keeps growing from one slot to the next, so each round counts from its own mark.
    const std::size_t before = emu_->requests_seen();
    auto p = link_->load_program(slot, core::kProgramSize);
    ASSERT_TRUE(p.ok()) << p.error().text();
    EXPECT_EQ(*p, emu_->slot(slot)) << slot;
    // One LoadSlot and 80 blocks, the last of 12 bytes.
    auto ops = emu_->opcodes_since(before);
    EXPECT_EQ(ops.size(), 81u);
    EXPECT_EQ(ops[0], kLoadSlot);
    EXPECT_EQ(count_of(ops, kReadBlock), 80u);
    // The offset is little-endian: F0 04 is 0x04F0, 1264, which is 79 full blocks of 16. A Program
    // of 1276 bytes leaves 12 for the eightieth.
    EXPECT_EQ(emu_->requests().back(),
              (core::Bytes{kReadBlock, 0xF0, 0x04, 0, 0, 12, 0, 0, 0}));  // offset 1264, length 12
  }
}

TEST_F(LinkTest, ReadProgramAsksInBlocksOfSixteen) {
  // read_program names no slot; it reads whatever the last LoadSlot brought up, so slot 4 has to
  // be loaded first.
  ASSERT_TRUE(link_->load_program(4, core::kProgramSize).ok());
  // The blocks each length must be cut into: 33 gives 16, 16 and 1, an exact 16 gives no empty
  // block after it, and 0 sends no request at all.
  struct Case {
    std::uint32_t length;
    std::vector<std::uint32_t> blocks;
  } cases[] = {{0, {}}, {20, {16, 4}}, {16, {16}}, {33, {16, 16, 1}}};
  const auto record = emu_->slot(4).bytes();
  for (const auto& c : cases) {
    const std::size_t before = emu_->requests_seen();
    auto bytes = link_->read_program(c.length);
    ASSERT_TRUE(bytes.ok()) << bytes.error().text();
    EXPECT_EQ(*bytes, core::Bytes(record.begin(), record.begin() + c.length));
    auto log = emu_->requests();
    ASSERT_EQ(log.size() - before, c.blocks.size()) << c.length;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      // A logged ReadBlock is the opcode, four bytes of offset and four of length. Byte 5 is the
      // low byte of the length, enough for values up to 16.
      EXPECT_EQ(log[before + i][5], c.blocks[i]) << c.length;
    }
  }
}

// The whole sequence is 243 requests: LoadSlot and 80 blocks to see what the slot holds, 80
// WriteBlocks, one SaveSlot, then LoadSlot and 80 blocks again to prove the write.
TEST_F(LinkTest, WriteProgramWritesSavesAndProvesTheWrite) {
  const core::Program before = emu_->slot(12);
  const core::Program wanted = different_from(12);
  ::testing::internal::CaptureStderr();
  std::optional<core::Program> held;
  auto written = link_->write_program(12, wanted, &held);
  // Taken before the assertions, since a failed ASSERT leaves the test at once and stderr would
  // stay captured.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(written.ok()) << written.error().text();
  EXPECT_TRUE(*written);
  // A save counter that moved on by exactly one is the normal case and prints no note.
  EXPECT_EQ(err, "");
  const core::Program now = emu_->slot(12);
  // compare and not ==, because the instrument sets the save counter itself and it need not match
  // the one in `wanted`.
  EXPECT_FALSE(core::compare(now, wanted).any());
  EXPECT_EQ(held, now);  // the read-back, its new save counter included
  // The instrument's counter goes on from what the slot held.
  EXPECT_EQ(core::save_counter_of(now), core::save_counter_of(before) + 1);
  auto ops = emu_->opcodes_since(0);
  EXPECT_EQ(count_of(ops, kWriteBlock), 80u);
  EXPECT_EQ(count_of(ops, kSaveSlot), 1u);
  // One load before the write and one for the read-back; the 160 block reads are twice 80 for the
  // same reason.
  EXPECT_EQ(count_of(ops, kLoadSlot), 2u);
  EXPECT_EQ(count_of(ops, kReadBlock), 160u);
}

TEST_F(LinkTest, WriteOfAnEqualProgramOnlyReads) {
  core::Program same = emu_->slot(20);
  // Only the save counter differs, by 40. The link must still take the two as equal, or every
  // program saved elsewhere would be written again for nothing.
  core::set_save_counter(same, core::save_counter_of(same) + 40);
  std::optional<core::Program> held;
  auto written = link_->write_program(20, same, &held);
  ASSERT_TRUE(written.ok()) << written.error().text();
  // False means that nothing had to be written; it is still a success.
  EXPECT_FALSE(*written);
  EXPECT_EQ(held, emu_->slot(20));  // what the slot holds, not what was offered
  auto ops = emu_->opcodes_since(0);
  EXPECT_EQ(ops.size(), 81u);
  EXPECT_EQ(count_of(ops, kLoadSlot), 1u);
  EXPECT_EQ(count_of(ops, kReadBlock), 80u);
}

// 500 is the first number past the range. The link refuses it by itself, before any traffic, so
// the instrument never has to judge it.
TEST_F(LinkTest, WriteBeyondTheLastSlotSendsNothing) {
  auto written = link_->write_program(500, emu_->slot(1));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, DeviceError::Kind::SlotOutOfRange);
  EXPECT_EQ(written.error().text(), "slot 500 is outside the working range (000-499)");
  // One exchange afterwards proves that nothing was queued before it.
  ASSERT_TRUE(link_->send_request(core::Request::LoadSlot{1}).ok());
  ASSERT_TRUE(link_->receive_until("load_program", kReplyTimeout).ok());
  // The full list is compared, so a single stray request from the refused write would show.
  EXPECT_EQ(emu_->opcodes_since(0), (std::vector<std::uint8_t>{kLoadSlot}));
}

TEST_F(LinkTest, ProtectedMemoryFailsTheReadBack) {
  emu_->set_memory_protection(true);
  core::Program renamed = emu_->slot(30);
  // Changing the name alone makes it the one field that differs, and so the one field the error
  // lists.
  ASSERT_TRUE(core::set_name(renamed, "Only The Name").ok());
  auto written = link_->write_program(30, renamed);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, DeviceError::Kind::ReadBack);
  EXPECT_EQ(written.error().text(),
            "slot 030 was written and read back: the instrument still holds something else "
            "(nome). There is a memory protection switch on the back: set it to the left from "
            "the player's perspective");
  // The link stays usable after a failed operation.
  emu_->set_memory_protection(false);
  auto again = link_->write_program(30, renamed);
  ASSERT_TRUE(again.ok()) << again.error().text();
  // True because the slot still had its old name: the protected attempt changed nothing, so there
  // was a difference left to write.
  EXPECT_TRUE(*again);
}

// A step of 2 is odd but the sound is in place, so the write succeeds and the doubt goes to stderr
// instead of into an error.
TEST_F(LinkTest, ACounterThatDidNotAdvanceByOneLeavesANote) {
  emu_->set_counter_step(2);
  // Read before the write, which replaces it in the slot.
  const std::uint32_t old_counter = core::save_counter_of(emu_->slot(42));
  ::testing::internal::CaptureStderr();
  std::optional<core::Program> held;
  auto written = link_->write_program(42, different_from(42), &held);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(written.ok()) << written.error().text();
  EXPECT_TRUE(*written);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(core::save_counter_of(*held), old_counter + 2);
  // The text is 64 characters with its newline, so 96 leaves room for the terminator.
  char expected[96];
  std::snprintf(expected, sizeof expected,
                "nota: slot 042, contatore atteso 0x%08X, trovato 0x%08X\n", old_counter + 1,
                old_counter + 2);
  EXPECT_EQ(err, expected);
}

TEST_F(LinkTest, SilenceIsATimeOutNamingTheOperation) {
  emu_->go_silent_after(0);
  const auto start = std::chrono::steady_clock::now();
  auto p = link_->load_program(7, core::kProgramSize);
  ASSERT_FALSE(p.ok());
  // Only the lower bound is checked: giving up early would be wrong, while a loaded machine may
  // well take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kReplyTimeout);
  EXPECT_EQ(p.error().kind, DeviceError::Kind::Timeout);
  EXPECT_EQ(p.error().text(), "the instrument did not answer load_program within 1.5s");
}

// The deadline belongs to the wait as a whole. If each skipped event started it afresh, a knob
// being turned would keep the link waiting without end.
TEST_F(LinkTest, PanelEventsAloneNeverEndAWait) {
  emu_->set_panel_events(true);
  emu_->go_silent_after(1);  // LoadSlot answered, the first block only by panel events
  auto p = link_->load_program(7, core::kProgramSize);
  ASSERT_FALSE(p.ok());
  // The error names read_program although load_program was called, because each stage of a load
  // reports under its own name.
  EXPECT_EQ(p.error().text(), "the instrument did not answer read_program within 1.5s");
}

TEST_F(LinkTest, PanelEventsAndNoiseBetweenAnswersAreSkipped) {
  emu_->set_panel_events(true);
  emu_->set_noise_frames(true);
  // The same events as above plus noise, but now the answers do come: frames that answer nothing
  // are passed over and must leave no trace in the bytes.
  auto p = link_->load_program(321, core::kProgramSize);
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_EQ(*p, emu_->slot(321));
}

TEST_F(LinkTest, ALateBlockNeverEndsUpInsideAProgram) {
  // The load is done by hand so that read_program can be called twice on the same slot, with no
  // LoadSlot between to hide a late block.
  ASSERT_TRUE(link_->send_request(core::Request::LoadSlot{5}).ok());
  ASSERT_TRUE(link_->receive_until("load_program", kReplyTimeout).ok());
  // The third block's answer comes after its wait has timed out.
  emu_->delay_reply(2, 1700ms);
  auto first = link_->read_program(core::kProgramSize);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().text(), "the instrument did not answer read_program within 1.5s");
  // Waits until the emulator has sent everything it owes, so the late block is already on the line
  // when the second reading starts.
  ASSERT_TRUE(emu_->wait_for_replies(emu_->requests_seen(), 10s));

  // Taken as the answer to the next block request, the late block would
  // shift every byte of this reading.
  auto second = link_->read_program(core::kProgramSize);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(*second, emu_->slot(5).to_bytes());
}

// A late Ack looks just like the one the next LoadSlot expects. Taken for it, it would leave the
// real Ack to be met as the answer to the first block.
TEST_F(LinkTest, ALateAckIsClearedBeforeTheNextOperation) {
  emu_->delay_reply(0, 1700ms);
  auto first = link_->load_program(8, core::kProgramSize);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().text(), "the instrument did not answer load_program within 1.5s");
  // The late Ack must have been sent before the next load begins, or the test would not meet the
  // case it is about.
  ASSERT_TRUE(emu_->wait_for_replies(1, 10s));
  auto second = link_->load_program(9, core::kProgramSize);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(*second, emu_->slot(9));
}

// Accepting the 12 bytes and going on would put everything after them four places too early, so
// the reading ends there.
TEST_F(LinkTest, ShortProgramDataIsAShortRead) {
  emu_->shorten_data(3, 12);  // LoadSlot, blocks at 0 and 16, then the one at 32
  auto p = link_->load_program(11, core::kProgramSize);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().kind, DeviceError::Kind::ShortRead);
  EXPECT_EQ(p.error().text(), "at offset 32 16 bytes were asked for and 12 arrived");
}

TEST_F(LinkTest, TheWrongKindOfAnswerIsNamedWithItsPrintedForm) {
  // Replies are given as raw bytes, kind first. ProgramData carries its count before the data, as
  // in 4, 3, 1, 2, 255; CoreTemperature carries a little-endian float, so 00 00 12 42 is
  // 0x42120000, 36.5.
  struct Case {
    const char* what;
    std::uint64_t after;  // requests answered normally first
    core::Bytes reply;
    bool write;
    const char* text;
  } cases[] = {
      {"load",
       0,
       {0x04, 3, 1, 2, 255},
       false,
       "to load_program the instrument answered ProgramData([1, 2, 255])"},
      {"read", 1, calibration_payload(), false,
       "to read_program the instrument answered ReadCalibration { voice: 0, part: 5, index: 39, "
       "coeff: [1.0, 0.5, 0.0, -2.25, 0.001, 3.0] }"},
      {"write",
       81,
       {0x05, 0x00, 0x00, 0x12, 0x42},
       true,
       "to write_program the instrument answered CoreTemperature(36.5)"},
      {"save",
       161,
       {0x0A, 7, 0, 0, 0},
       true,
       "to save_program the instrument answered HwVersion(7)"},
  };
  for (const auto& c : cases) {
    // The count starts at this call, not at the start of the test. In a write, requests 0 to 80
    // read the old contents, so 81 is the first WriteBlock; 80 of those later, 161 is the
    // SaveSlot.
    emu_->replace_reply(c.after, c.reply);
    // The two operations return different result types; only the error is common to both.
    std::optional<DeviceError> error;
    if (c.write) {
      auto w = link_->write_program(60, different_from(60));
      if (!w.ok()) error = w.error();
    } else {
      auto l = link_->load_program(60, core::kProgramSize);
      if (!l.ok()) error = l.error();
    }
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_EQ(error->kind, DeviceError::Kind::UnexpectedReply) << c.what;
    EXPECT_EQ(error->text(), c.text) << c.what;
  }
}

TEST_F(LinkTest, AnEchoedRequestIsAReplyInNameOnly) {
  // A ReadBlock (0x0A) sent back reads as the reply HwVersion.
  emu_->echo_request(1);
  auto p = link_->load_program(13, core::kProgramSize);
  ASSERT_FALSE(p.ok());
  // The four bytes after the opcode are the block's offset, 0 for the first block, and they stand
  // where HwVersion has its number. The length bytes behind them do not stop it from being read.
  EXPECT_EQ(p.error().text(), "to read_program the instrument answered HwVersion(0)");
}

TEST_F(LinkTest, BytesThatAreNoProgramAreAProgramError) {
  // A well-formed ProgramData of the 16 bytes asked for, so neither the length check nor the check
  // on the kind of reply can catch it.
  core::Bytes block{0x04, 16};
  // The marker is the 32-bit little-endian number at bytes 4 to 7, so a 1 at byte 4 alone reads as
  // 0x00000001.
  for (int i = 0; i < 16; ++i) block.push_back(i == 4 ? 1 : 0);  // format marker 1
  emu_->replace_reply(1, block);
  auto p = link_->load_program(14, core::kProgramSize);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().kind, DeviceError::Kind::Program);
  EXPECT_EQ(p.error().text(), "unknown Program version: 0x00000001");
}

TEST_F(LinkTest, APulledCableIsSaidAsSuchNotAsTheSystemsError) {
  // A full load takes 81 requests, so the cable goes in the middle of the blocks.
  emu_->unplug_after(10);
  auto p = link_->load_program(15, core::kProgramSize);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().kind, DeviceError::Kind::Gone);
  EXPECT_EQ(p.error().text(), "the instrument stopped answering — check the cable");
  // The system's words stay with the error for whoever needs them.
  EXPECT_THAT(p.error().message, HasSubstr("(os error "));
}

TEST_F(LinkTest, ARequestThatCannotBeEncodedIsAProtocolError) {
  // One byte over the block limit. Encoding refuses it, so the error comes from sending and not
  // from a reply.
  auto s = link_->send_request(core::Request::ReadBlock{0, 17});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind, DeviceError::Kind::Protocol);
  EXPECT_EQ(s.error().text(), "a 17 byte block, the maximum is 16");
}

TEST_F(LinkTest, SendAndReceiveOneExchange) {
  ASSERT_TRUE(link_->send_request(core::Request::LoadSlot{3}).ok());
  auto r = link_->receive_until("load_program", kReplyTimeout);
  ASSERT_TRUE(r.ok()) << r.error().text();
  // LoadSlot is answered by a bare Ack; the bytes of the Program come only through ReadBlock.
  EXPECT_TRUE(r->is<core::Reply::Ack>());
}

TEST_F(LinkTest, DrainInputThrowsAwayEverythingPending) {
  for (std::uint16_t slot = 1; slot <= 3; ++slot) {
    ASSERT_TRUE(link_->send_request(core::Request::LoadSlot{slot}).ok());
  }
  // All three Acks must be out before the drain; one sent after it would be a proper answer to the
  // wait below.
  ASSERT_TRUE(emu_->wait_for_replies(3, 10s));
  ASSERT_TRUE(link_->drain_input().ok());
  auto r = link_->receive_until("load_program", 100ms);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, DeviceError::Kind::Timeout);
  // On a silent line it just returns, and the link works on.
  ASSERT_TRUE(link_->drain_input().ok());
  EXPECT_TRUE(link_->load_program(3, core::kProgramSize).ok());
}

TEST_F(LinkTest, DrainInputEndsOnALineThatNeverFallsSilent) {
  // An event every 5 ms. A drain that insisted on silence would never come back, so it has to end
  // by a limit of its own.
  emu_->set_chatter(5ms);
  ASSERT_TRUE(link_->drain_input().ok());
  // The knob goes on turning; its events are no answer to anything.
  auto p = link_->load_program(17, core::kProgramSize);
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_EQ(*p, emu_->slot(17));
}

TEST_F(LinkTest, ReadCalibrationGivesTheSixCoefficients) {
  auto c = link_->read_calibration(3, 4, 5);
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(*c, ql::testing::calibration_for(3, 4, 5));
  // Calibration is asked for directly: one request, with no slot loaded first.
  EXPECT_EQ(emu_->opcodes_since(0), (std::vector<std::uint8_t>{kAskCalibration}));
}

TEST_F(LinkTest, ReadCalibrationGivesUpAfterFourAttempts) {
  // The answers are well formed but name index 3 where 2 was asked, so each attempt must go on as
  // if nothing had come.
  emu_->set_calibration_index_shift(1);  // every answer names another index
  auto c = link_->read_calibration(0, 1, 2);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().text(), "the instrument did not answer read_calibration within 1.5s");
  EXPECT_EQ(count_of(emu_->opcodes_since(0), kAskCalibration), 4u);
}

// Calibration is gentler than a program read: an answer of no use costs one attempt, where
// load_program would fail on the spot.
TEST_F(LinkTest, ReadCalibrationAsksAgainWhenAnAnswerIsNotOne) {
  // The request echoed back reads as a malformed CoreTemperature, which is
  // no answer: the second attempt gets the real one.
  emu_->echo_request(0);
  auto c = link_->read_calibration(7, 5, 39);
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(*c, ql::testing::calibration_for(7, 5, 39));
  EXPECT_EQ(count_of(emu_->opcodes_since(0), kAskCalibration), 2u);
}

TEST_F(LinkTest, ReadCalibrationTakesALateAnswerAndClearsTheSecond) {
  // The late answer names the same voice, part and index as the repeated request, so it is as good
  // as the one still to come.
  emu_->delay_reply(0, 1700ms);
  auto c = link_->read_calibration(1, 2, 3);
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(*c, ql::testing::calibration_for(1, 2, 3));
  // The answer to the second attempt must not be taken for the next
  // operation's answer.
  auto p = link_->load_program(16, core::kProgramSize);
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_EQ(*p, emu_->slot(16));
}

TEST_F(LinkTest, ASecondOpenOfTheSamePortIsAlreadyOpen) {
  // The port is held by this very process through link_, which must not let a second link in
  // either.
  auto second = InstrumentLink::open(PortCandidate{emu_->port_path(), std::nullopt});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind, DeviceError::Kind::AlreadyOpen);
  EXPECT_EQ(second.error().text(),
            "the Quiverel on " + emu_->port_path() +
                " is already open in another window. One program at a time on the cable: "
                "close the other one and try again");
  // Dropping the link releases the port.
  link_.reset();
  EXPECT_TRUE(InstrumentLink::open(PortCandidate{emu_->port_path(), std::nullopt}).ok());
}

// Opens the port in a child process, as another copy of the program would,
// and gives back what that copy was told.
std::string testo_di_una_copia(const std::string& path) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    // The child opens the path anew and does not use the link it inherited by the fork, so it
    // meets the hold as a stranger would.
    auto link = InstrumentLink::open(PortCandidate{path, std::nullopt});
    std::string text = link.ok() ? "opened" : link.error().text();
    (void)!::write(pipe_fds[1], text.data(), text.size());
    // _exit skips the destructors and the exit handlers, and does not flush again the output
    // buffers copied from the test process.
    _exit(0);
  }
  ::close(pipe_fds[1]);
  char buf[512];
  // The parent has closed its own writing end, so a child that ends without writing gives end of
  // file here and not an endless wait.
  ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The fixture's link holds the port in the parent, and the child must get the same words as a
// second open in one process.
TEST_F(LinkTest, AnotherCopyOfTheProgramIsNamedOnlyByItsOwnMark) {
  EXPECT_EQ(testo_di_una_copia(emu_->port_path()),
            "the Quiverel on " + emu_->port_path() +
                " is already open in another window. One program at a time on the cable: "
                "close the other one and try again");
}

TEST(LinkOpen, APortAnotherProgramHoldsIsBusyAndNamesNoCopy) {
  auto emu = Emulator::start({});
  ASSERT_TRUE(emu.ok());
  const std::string path = (*emu)->port_path();
  // Another program's hold: the port open and locked, without this
  // program's mark.
  int altro = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(altro, 0);
  ASSERT_EQ(::flock(altro, LOCK_EX | LOCK_NB), 0);
  auto link = InstrumentLink::open(PortCandidate{path, std::nullopt});
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error().kind, DeviceError::Kind::Busy);
  EXPECT_EQ(link.error().text(),
            "the Quiverel on " + path +
                " cannot be opened: the port is busy (another program has it open). One program "
                "at a time on the cable: close that one and try again");
  EXPECT_EQ(testo_di_una_copia(path), link.error().text()) << "the same from another process";
  ::close(altro);
  // A flock lasts until every copy of its descriptor is closed. The child above inherited one, but
  // it has been waited for, so closing `altro` frees the port.
  EXPECT_TRUE(InstrumentLink::open(PortCandidate{path, std::nullopt}).ok());
}

TEST(LinkOpen, AVanishedPortIsASerialError) {
  auto link = InstrumentLink::open(PortCandidate{"/dev/ql-no-such-port", std::nullopt});
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error().kind, DeviceError::Kind::Serial);
  EXPECT_EQ(link.error().text(), "serial port: No such file or directory (os error 2)");
}

TEST(LinkOpen, PermissionDeniedIsASerialErrorNotAlreadyOpen) {
  auto emu = Emulator::start({});
  ASSERT_TRUE(emu.ok());
  const std::string path = (*emu)->port_path();
  // Leaves the port to its owner alone, so that the other user the child turns into is refused.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // An unprivileged user, as one outside the dialout group would be.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
    auto link = InstrumentLink::open(PortCandidate{path, std::nullopt});
    std::string text = link.ok() ? "opened" : link.error().text();
    // Only text crosses the pipe, so a wrong kind is put into it and makes the comparison in the
    // parent fail.
    if (!link.ok() && link.error().kind != DeviceError::Kind::Serial) text = "wrong kind: " + text;
    (void)!::write(pipe_fds[1], text.data(), text.size());
    _exit(0);
  }
  ::close(pipe_fds[1]);
  char buf[512];
  ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Looked at before `n`, since a child that left with 3 wrote nothing and would otherwise count
  // as a failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop privileges";
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
            "serial port: Permission denied (os error 13)");
}

}  // namespace
}  // namespace ql::device
