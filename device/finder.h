// Finding the instrument among the USB serial ports, in normal mode and in
// update mode, and recognising a board's update-mode port by its uid.
//
// Listing asks a PortLister for the system's ports (by default the
// platform's libserialport listing; tests hand in their own). Callers take
// the first candidate as the instrument. Thread-safe; no state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "device/device_error.h"
#include "device/port_candidate.h"
#include "platform/serial/port_list.h"

namespace ql::device {

inline constexpr std::uint16_t kInstrumentVid = 0xCAFE;
inline constexpr std::uint16_t kInstrumentPid = 0x4009;
inline constexpr std::uint16_t kUpdateVid = 0x0483;
inline constexpr std::uint16_t kUpdatePid = 0x5740;

// A board uid is the hexadecimal text of this many bytes.
inline constexpr std::size_t kUidBytes = 12;

using PortLister =
    std::function<Result<std::vector<platform::SerialPortInfo>, platform::SerialError>()>;

// The normal-mode instrument ports, sorted by name bytewise, duplicates
// dropped. Empty when none is connected; DeviceError::Serial when the
// system's port list cannot be had.
Result<std::vector<PortCandidate>, DeviceError> list_instrument_ports(
    const PortLister& lister = platform::list_serial_ports);

// The same for the update-mode ids.
Result<std::vector<PortCandidate>, DeviceError> list_update_ports(
    const PortLister& lister = platform::list_serial_ports);

// The serial number a board with this uid reports in update mode (eight
// plus four upper-case hexadecimal digits), or none when the uid is not
// 12 bytes of hexadecimal text.
std::optional<std::string> unit_serial_from_uid(std::string_view uid);

// True when the candidate's serial is the update-mode serial of the board
// with this uid, ASCII case ignored.
bool uid_matches_serial(std::string_view uid, const PortCandidate& candidate);

}  // namespace ql::device
