/*
 * Drives SerialPort against the kernel's own terminal code, with no hardware. PtyPair makes a
 * pseudo-terminal: SerialPort opens the slave by its path as it would a real device, while the
 * test reads, writes or closes the master as the device at the other end. The tests cover raw
 * transfer both ways, the end of a wait, who holds a busy port, and the kinds of failure. Long
 * time-outs are only bounds against a hang, so a slow machine does not make a passing read fail.
 */
#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "testing/supporto/cartella_temporanea.h"

namespace ql::platform {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal pair: the test plays the far end on the master.
class PtyPair {
 public:
  // The slave cannot be opened until grantpt and unlockpt have run on the master, so both come
  // before any test gets the path. ptsname returns a buffer that a later call may overwrite, hence
  // the copy into a string.
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    slave_ = ptsname(master_);
  }
  ~PtyPair() { close_master(); }
  // Setting master_ to -1 makes a second call do nothing, so a test may hang up early and the
  // destructor will not close a descriptor number that has since been reused.
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  int master() const { return master_; }
  const std::string& slave() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
};

TEST(SerialPort, OpensAPseudoTerminalAndCarriesBytesBothWays) {
  PtyPair pty;
  auto port = SerialPort::open(pty.slave(), {});
  ASSERT_TRUE(port.ok()) << port.error().text();

  // These are bytes a terminal in its usual mode would act on: 0x03 is Ctrl-C, 0x11 is XON, and
  // 0x0A would go out as 0x0D 0x0A, giving 7 bytes instead of 6.
  const std::vector<std::uint8_t> out{0x00, 0x03, 0x11, 0x0A, 0x0D, 0x00};
  ASSERT_TRUE(port->write_all(out).ok());
  ASSERT_TRUE(port->flush().ok());
  std::array<std::uint8_t, 16> got{};
  ASSERT_EQ(::read(pty.master(), got.data(), got.size()), 6);
  // Raw mode: no newline translation, no byte lost or added.
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + 6), out);

  const std::uint8_t in[] = {0x00, 0x0D, 0x0A, 0xFF};
  ASSERT_EQ(::write(pty.master(), in, sizeof in), 4);
  std::array<std::uint8_t, 512> buf{};
  std::size_t total = 0;
  // Each read ends as soon as bytes come; the bound only stops a hang.
  for (int i = 0; i < 50 && total < 4; ++i) {
    auto n = port->read(std::span(buf).subspan(total), 30s);
    ASSERT_TRUE(n.ok());
    total += *n;
  }
  ASSERT_EQ(total, 4u);
  // Usual input settings turn 0x0D into 0x0A, so the two are checked apart; the count alone would
  // not show such a swap.
  EXPECT_EQ(buf[1], 0x0D);
  EXPECT_EQ(buf[2], 0x0A);
}

TEST(SerialPort, ReadOnASilentLineGivesNothing) {
  PtyPair pty;
  auto port = SerialPort::open(pty.slave(), {});
  ASSERT_TRUE(port.ok());
  std::array<std::uint8_t, 8> buf{};
  auto n = port->read(buf, 20ms);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0u);
}

TEST(SerialPort, ReadReturnsAsSoonAsAByteArrivesNotAtTheTimeOut) {
  PtyPair pty;
  auto port = SerialPort::open(pty.slave(), {});
  ASSERT_TRUE(port.ok());
  // The pause gives the read time to be waiting already when the byte comes, so that poll has to
  // wake it.
  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    const std::uint8_t b = 0x42;
    ASSERT_EQ(::write(pty.master(), &b, 1), 1);
  });
  std::array<std::uint8_t, 8> buf{};
  // A time-out far longer than any test may wait: the read must end early
  // because the byte came, which the count proves without timing it.
  auto n = port->read(buf, std::chrono::milliseconds(600000));
  // Joined before any assertion that can leave the test: destroying a thread that is still
  // joinable ends the whole program.
  writer.join();
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(buf[0], 0x42);
}

TEST(SerialPort, SecondOpenOfAPortThisProgramHoldsIsToldAsOurs) {
  PtyPair pty;
  auto first = SerialPort::open(pty.slave(), {});
  ASSERT_TRUE(first.ok());
  auto second = SerialPort::open(pty.slave(), {});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind, SerialErrorKind::HeldByThisProgram);
}

TEST(SerialPort, APortAnotherProgramLockedIsBusyNotOurs) {
  PtyPair pty;
  // Only a flock is taken here, with neither TIOCEXCL nor the mark. A flock belongs to the open
  // file description, so this second descriptor conflicts with SerialPort's even inside one
  // process and can play another program.
  int altro = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(altro, 0);
  ASSERT_EQ(::flock(altro, LOCK_EX | LOCK_NB), 0);
  auto port = SerialPort::open(pty.slave(), {});
  ASSERT_FALSE(port.ok());
  EXPECT_EQ(port.error().kind, SerialErrorKind::Busy);
  ::close(altro);
  // The mark of a port given back is free again.
  {
    auto ours = SerialPort::open(pty.slave(), {});
    ASSERT_TRUE(ours.ok());
  }
  altro = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(altro, 0);
  ASSERT_EQ(::flock(altro, LOCK_EX | LOCK_NB), 0);
  // A mark left over from the closed port would turn this answer into HeldByThisProgram.
  EXPECT_EQ(SerialPort::open(pty.slave(), {}).error().kind, SerialErrorKind::Busy);
  ::close(altro);
}

TEST(SerialPort, PortIsFreeAgainOnceClosed) {
  PtyPair pty;
  {
    auto first = SerialPort::open(pty.slave(), {});
    ASSERT_TRUE(first.ok());
  }
  auto again = SerialPort::open(pty.slave(), {});
  EXPECT_TRUE(again.ok());
}

TEST(SerialPort, MissingPortIsAnOrdinaryErrorWithTheSystemText) {
  auto port = SerialPort::open("/dev/ql-no-such-port", {});
  ASSERT_FALSE(port.ok());
  EXPECT_EQ(port.error().kind, SerialErrorKind::Other);
  EXPECT_EQ(port.error().text(), "No such file or directory (os error 2)");
}

TEST(SerialPort, ANonTerminalIsRefused) {
  prova::CartellaTemporanea cartella("ql-serial");
  std::string file = (cartella.percorso() / "plain").string();
  // The file exists and can be opened, so the refusal has to come from its not being a terminal.
  int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  auto port = SerialPort::open(file, {});
  EXPECT_FALSE(port.ok());
}

TEST(SerialPort, PulledCableIsAReadErrorNotSilence) {
  PtyPair pty;
  auto port = SerialPort::open(pty.slave(), {});
  ASSERT_TRUE(port.ok());
  // Closing the master hangs up the slave, which Linux reports as EIO, number 5; a result of 0
  // would mean mere silence.
  pty.close_master();
  std::array<std::uint8_t, 8> buf{};
  // The hang-up ends the read at once; the bound only stops a hang.
  auto n = port->read(buf, 30s);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind, SerialErrorKind::Gone);
  EXPECT_EQ(n.error().text(), "Input/output error (os error 5)");
}

}  // namespace
}  // namespace ql::platform
