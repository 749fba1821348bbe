/*
 * Checks port listing and uid matching without hardware: each listing test hands in a fixed or
 * failing port list and looks at the candidates that come back. The uid tests are pure text
 * comparisons around one sample uid and its serial.
 */
#include "device/finder.h"

#include <gtest/gtest.h>

#include "testing/supporto/porte.h"

namespace ql::device {
namespace {

using platform::SerialError;
using platform::SerialErrorKind;
using platform::SerialPortInfo;
using platform::SerialTransport;

// Lets the tests leave out the serial number, which the helper takes as its second argument.
SerialPortInfo usb(std::string name, std::uint16_t vid, std::uint16_t pid,
                   std::optional<std::string> serial = std::nullopt) {
  return ql::prova::porta_usb(std::move(name), std::move(serial), vid, pid);
}

const auto lister_of = ql::prova::elenco_fisso;

std::vector<std::string> names(const std::vector<PortCandidate>& c) {
  std::vector<std::string> out;
  for (const auto& p : c) out.push_back(p.port);
  return out;
}

// Each rejected port misses in as few ways as possible: COM6 has only the product id wrong, COM7
// only the vendor id, COM2 only the transport. COM4 and COM5 each appear in one listing and must
// be absent from the other.
TEST(Finder, KeepsOnlyUsbPortsWithTheModesIds) {
  auto lister = lister_of({
      usb("COM4", kInstrumentVid, kInstrumentPid, "AA"),
      usb("COM5", kUpdateVid, kUpdatePid, "BB"),
      usb("COM6", kInstrumentVid, 0x4008, "CC"),
      usb("COM7", 0xCAFF, kInstrumentPid, "DD"),
      SerialPortInfo{"COM1", SerialTransport::Native, std::nullopt, std::nullopt, std::nullopt},
      // Same ids, but not a USB port: not the instrument.
      SerialPortInfo{"COM2", SerialTransport::Bluetooth, kInstrumentVid, kInstrumentPid, "EE"},
  });
  auto normal = list_instrument_ports(lister);
  ASSERT_TRUE(normal.ok());
  // The size is asserted, not just expected, because indexing an empty list below would be
  // undefined.
  ASSERT_EQ(normal->size(), 1u);
  EXPECT_EQ((*normal)[0], (PortCandidate{"COM4", "AA"}));

  auto update = list_update_ports(lister);
  ASSERT_TRUE(update.ok());
  ASSERT_EQ(update->size(), 1u);
  EXPECT_EQ((*update)[0], (PortCandidate{"COM5", "BB"}));
}

TEST(Finder, NoInstrumentIsAnEmptyListNotAnError) {
  auto r = list_instrument_ports(lister_of({usb("COM3", 0x1234, 0x5678)}));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
}

// Five entries go in and three come out: the /dev/tty. port is filtered out and the second COM3 is
// dropped as a duplicate.
TEST(Finder, SortsBytewiseDropsDuplicatesAndCalloutDevices) {
  auto r = list_instrument_ports(lister_of({
      usb("COM3", kInstrumentVid, kInstrumentPid, "first"),
      usb("COM10", kInstrumentVid, kInstrumentPid),
      usb("/dev/tty.usbmodem1", kInstrumentVid, kInstrumentPid),
      usb("COM3", kInstrumentVid, kInstrumentPid, "second"),
      usb("COM", kInstrumentVid, kInstrumentPid),
  }));
  ASSERT_TRUE(r.ok());
  // Order is by bytes, not by number: COM is a prefix of the others, and '1' sorts before '3'.
  EXPECT_EQ(names(*r), (std::vector<std::string>{"COM", "COM10", "COM3"}));
  // Of two entries with one name the platform's first stays.
  EXPECT_EQ((*r)[2].serial, "first");
  // A port without a serial number is still a candidate.
  EXPECT_EQ((*r)[1].serial, std::nullopt);
}

TEST(Finder, AFailedPortListIsASerialError) {
  PortLister broken = []() -> Result<std::vector<SerialPortInfo>, SerialError> {
    return fail(SerialError{SerialErrorKind::Other, "could not enumerate"});
  };
  auto r = list_instrument_ports(broken);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, DeviceError::Kind::Serial);
  // The prefix comes from DeviceError::text(), the rest is the lister's own message passed
  // through.
  EXPECT_EQ(r.error().text(), "serial port: could not enumerate");
  EXPECT_FALSE(list_update_ports(broken).ok());
}

// In the wrapping row the words are 0xFFFFFFFF and 0x00000001, whose sum is zero modulo 2^32. The
// row with \xC3\xA9 is split into two literals because the hexadecimal escape would otherwise
// swallow the digits after it.
TEST(Finder, UnitSerialFromUid) {
  struct Case {
    const char* uid;
    std::optional<std::string> serial;
  } cases[] = {
      {"000102030405060708090A0B", "0E0C0A080706"},
      {"000102030405060708090a0b", "0E0C0A080706"},
      {"000102030405060708090A0B7", "0E0C0A080706"},  // odd last digit ignored
      {"FFFFFFFF0000000001000000", "000000000000"},   // the sum wraps
      {"0001020304050607080900", std::nullopt},       // 11 bytes
      {"00010203040506070809000A0B", std::nullopt},   // 13 bytes
      {"000102030405060708090A0G", std::nullopt},
      {"0001020304050607080\xC3\xA9"
       "0A0B",
       std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The uid is printed on failure to tell which row broke, and the remaining rows still run.
    EXPECT_EQ(unit_serial_from_uid(c.uid), c.serial) << c.uid;
  }
}

// The candidates differ from the expected serial in case, in being absent, in the last digit and
// in length.
TEST(Finder, UidMatchesSerialIgnoringCase) {
  const char* uid = "000102030405060708090A0B";
  EXPECT_TRUE(uid_matches_serial(uid, PortCandidate{"p", "0e0c0a080706"}));
  EXPECT_TRUE(uid_matches_serial(uid, PortCandidate{"p", "0E0C0A080706"}));
  EXPECT_FALSE(uid_matches_serial(uid, PortCandidate{"p", std::nullopt}));
  EXPECT_FALSE(uid_matches_serial(uid, PortCandidate{"p", "0E0C0A080707"}));
  EXPECT_FALSE(uid_matches_serial(uid, PortCandidate{"p", "0E0C0A08070"}));
  // Equal texts do not match here: a uid of two bytes has no serial at all.
  EXPECT_FALSE(uid_matches_serial("0E0C", PortCandidate{"p", "0E0C"}));
}

}  // namespace
}  // namespace ql::device
