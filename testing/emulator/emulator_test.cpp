/*
 * Checks the generated slot bank as plain records, then drives a running Emulator through its
 * pseudo terminal. RawClient frames a payload, writes it to the slave side and feeds what comes
 * back to a FrameReceiver until a payload is complete, so assertions compare payload bytes rather
 * than the link's results. Expected contents come from the emulator's own slot() and from
 * calibration_for. Each of these tests starts its own emulator, so request counts begin at zero.
 */
#include "testing/emulator/emulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <set>

#include "core/cobs.h"
#include "core/messages.h"

namespace ql::testing {
namespace {

TEST(EmulatorBank, IsDeterministicValidAndVaried) {
  const auto bank = make_bank(7);
  ASSERT_EQ(bank.size(), core::kSlotCount);
  EXPECT_EQ(bank, make_bank(7));
  EXPECT_NE(bank, make_bank(8));

  std::set<std::string> names;
  std::size_t empty = 0, tagged = 0;
  for (const auto& record : bank) {
    auto program = core::from_bytes(core::ByteView(record.data(), record.size()));
    ASSERT_TRUE(program.ok()) << program.error().text();
    const std::string name = core::name_of(*program);
    // A nameless record counts as empty and skips the name, tag and arpeggiator checks below.
    if (name.empty()) {
      ++empty;
      continue;
    }
    // Every name is one the instrument could hold: set_name accepts it.
    core::Program copy = *program;
    EXPECT_TRUE(core::set_name(copy, name).ok()) << name;
    names.insert(name);
    if (core::tags_of(*program) != 0) ++tagged;
    EXPECT_TRUE(core::arpeggiator_flags(*program).has_value());
  }
  EXPECT_FALSE(core::name_of(*core::from_bytes(bank[0])).empty());
  // Loose bounds, not exact counts: the generator may change its mix as long as both empty and
  // named slots stay well represented.
  EXPECT_GT(empty, 10u);
  EXPECT_LT(empty, 100u);
  EXPECT_GT(names.size(), 200u);
  EXPECT_GT(tagged, 200u);
}

// Talks to the emulator with raw frames, without the link.
class RawClient {
 public:
  explicit RawClient(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd_, 0);
  }
  ~RawClient() { ::close(fd_); }
  // Returns the first payload completed. Up to 100 polls of 20 ms mean that a silent emulator
  // costs about two seconds before the empty result.
  std::optional<core::Bytes> exchange(const core::Bytes& payload) {
    auto frame = core::frame_payload(payload);
    EXPECT_TRUE(frame.ok());
    EXPECT_EQ(::write(fd_, frame->data(), frame->size()), static_cast<ssize_t>(frame->size()));
    std::array<std::uint8_t, 512> buf;
    for (int i = 0; i < 100; ++i) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      // With the master side closed, the slave reads end-of-file or an error, so an unplugged
      // exchange ends here instead of using up its polls.
      if (n <= 0) return std::nullopt;
      auto got = receiver_.feed(core::ByteView(buf.data(), static_cast<std::size_t>(n)));
      if (!got.empty()) return got.front();
    }
    return std::nullopt;
  }

 private:
  int fd_ = -1;
  core::FrameReceiver receiver_;
};

TEST(Emulator, AnswersWithTheReplyTableNotTheRequestTable) {
  auto emulator = Emulator::start({});
  ASSERT_TRUE(emulator.ok()) << emulator.error();
  RawClient client((*emulator)->port_path());
  // Request 0x05 (AskCalibration) is answered by reply 0x01 (ReadCalibration).
  auto reply = client.exchange({0x05, 2, 3, 4});
  ASSERT_TRUE(reply.has_value());
  auto parsed = core::parse_reply(*reply);
  ASSERT_TRUE(parsed.ok());
  const auto* c = parsed->get_if<core::Reply::ReadCalibration>();
  ASSERT_NE(c, nullptr);
  // The index is the request's last byte; calibration_for takes the same three bytes, 2, 3 and 4,
  // in the order sent.
  EXPECT_EQ(c->index, 4);
  EXPECT_EQ(c->coeff, calibration_for(2, 3, 4));
  // Load and read one block: the first bytes of the slot's record.
  EXPECT_EQ(client.exchange({0x0C, 9, 0}), core::Bytes{0x07});
  auto data = client.exchange({0x0A, 0, 0, 0, 0, 8, 0, 0, 0});
  ASSERT_TRUE(data.has_value());
  const auto expected = (*emulator)->slot(9).bytes();
  EXPECT_EQ(*data, (core::Bytes{0x04, 8, expected[0], expected[1], expected[2], expected[3],
                                expected[4], expected[5], expected[6], expected[7]}));
  EXPECT_EQ((*emulator)->requests_seen(), 3u);
}

TEST(Emulator, InUpdateModeNothingIsAnsweredAndTheSlotsAreKept) {
  auto emulator = Emulator::start({});
  ASSERT_TRUE(emulator.ok()) << emulator.error();
  RawClient client((*emulator)->port_path());
  (*emulator)->set_update_mode(true);
  EXPECT_TRUE((*emulator)->update_mode());
  EXPECT_FALSE(client.exchange({0x0C, 9, 0}).has_value());
  (*emulator)->set_update_mode(false);
  EXPECT_EQ(client.exchange({0x0C, 9, 0}), core::Bytes{0x07});
  // The request left unanswered in update mode is counted too.
  EXPECT_EQ((*emulator)->requests_seen(), 2u);
}

TEST(Emulator, PluggedBackInAfterAnUnplugItServesTheSameMemoryOnANewPort) {
  auto emulator = Emulator::start({});
  ASSERT_TRUE(emulator.ok()) << emulator.error();
  Emulator& e = **emulator;
  EXPECT_FALSE(e.replug().ok());  // still plugged in
  // A changed name tells kept memory from a bank made afresh from the same seed.
  core::Program changed = e.slot(9);
  ASSERT_TRUE(core::set_name(changed, "Kept").ok());
  e.set_slot(9, changed);
  {
    // The inner scope closes the old slave before replug opens a new pair.
    RawClient client(e.port_path());
    // Zero further requests are answered, so the very next one pulls the cable.
    e.unplug_after(0);
    EXPECT_FALSE(client.exchange({0x0C, 9, 0}).has_value());
    EXPECT_TRUE(e.unplugged());
  }
  auto port = e.replug();
  ASSERT_TRUE(port.ok()) << port.error();
  EXPECT_EQ(*port, e.port_path());
  EXPECT_FALSE(e.unplugged());
  RawClient client(*port);
  EXPECT_EQ(client.exchange({0x0C, 9, 0}), core::Bytes{0x07});
  EXPECT_EQ(core::name_of(e.slot(9)), "Kept");
}

}  // namespace
}  // namespace ql::testing
