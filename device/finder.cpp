/*
 * Turns the system's port list into instrument candidates and ties a board's uid to its
 * update-mode port. Both listings run the same filter, sort and duplicate removal and differ only
 * in the USB ids. Matching derives the serial number expected from the uid and compares it with
 * the one the candidate reported.
 */
#include "device/finder.h"

#include <algorithm>
#include <cstdio>

#include "core/text.h"

namespace ql::device {
namespace {

Result<std::vector<PortCandidate>, DeviceError> list_ports(const PortLister& lister,
                                                           std::uint16_t vid, std::uint16_t pid) {
  auto ports = lister();
  if (!ports.ok()) return fail(DeviceError::serial(ports.error().text()));
  std::vector<PortCandidate> found;
  for (const auto& p : *ports) {
    if (p.transport != platform::SerialTransport::Usb) continue;
    // The ids are optional; an empty one compares unequal to any number, so a port that reports
    // none is skipped.
    if (p.usb_vid != vid || p.usb_pid != pid) continue;
    // Call-up devices of macOS: the same device listed twice.
    if (p.name.find("/tty.") != std::string::npos) continue;
    found.push_back(PortCandidate{p.name, p.usb_serial});
  }
  // std::string compares as unsigned bytes through char_traits, so a
  // prefix sorts first and COM10 before COM3.
  std::stable_sort(found.begin(), found.end(),
                   [](const PortCandidate& a, const PortCandidate& b) { return a.port < b.port; });
  // unique() drops only neighbours, so it relies on the sort above. The sort being stable, the
  // entry kept is the one the system listed first.
  found.erase(
      std::unique(found.begin(), found.end(),
                  [](const PortCandidate& a, const PortCandidate& b) { return a.port == b.port; }),
      found.end());
  return found;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Result<std::vector<PortCandidate>, DeviceError> list_instrument_ports(const PortLister& lister) {
  return list_ports(lister, kInstrumentVid, kInstrumentPid);
}

Result<std::vector<PortCandidate>, DeviceError> list_update_ports(const PortLister& lister) {
  return list_ports(lister, kUpdateVid, kUpdatePid);
}

std::optional<std::string> unit_serial_from_uid(std::string_view uid) {
  std::vector<std::uint8_t> bytes;
  // A single character left at the end is ignored.
  for (std::size_t i = 0; i + 1 < uid.size(); i += 2) {
    int hi = core::hex_value(uid[i]);
    int lo = core::hex_value(uid[i + 1]);
    // A negative value marks a character that is not a hexadecimal digit, and one such character
    // rejects the whole uid.
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  // Must come before the reads below, which reach up to byte 11.
  if (bytes.size() != kUidBytes) return std::nullopt;
  // For 000102030405060708090A0B the words are 0x03020100 and 0x0B0A0908, their sum 0x0E0C0A08;
  // bytes 6 and 7 give 0x0706, so the serial is 0E0C0A080706.
  std::uint32_t sum =
      core::read_u32_le(bytes, 0) + core::read_u32_le(bytes, 8);  // wraps modulo 2^32
  auto b = static_cast<unsigned>(bytes[6] | bytes[7] << 8);
  char text[13];
  std::snprintf(text, sizeof text, "%08X%04X", static_cast<unsigned>(sum), b);
  return std::string(text);
}

bool uid_matches_serial(std::string_view uid, const PortCandidate& candidate) {
  auto expected = unit_serial_from_uid(uid);
  if (!expected || !candidate.serial) return false;
  const std::string& got = *candidate.serial;
  // Equal lengths also keep the index into expected within bounds below.
  if (got.size() != expected->size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (ascii_lower(got[i]) != ascii_lower((*expected)[i])) return false;
  }
  return true;
}

}  // namespace ql::device
