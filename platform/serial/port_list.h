// The system's serial ports as libserialport lists them: name, transport
// and, for USB ports, vendor id, product id and serial number text.
// Listing only; ports are opened through serial_port.h (libserialport's own
// open insists on modem lines that a pseudo terminal lacks). Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/serial/serial_port.h"

namespace ql::platform {

enum class SerialTransport { Native, Usb, Bluetooth };

struct SerialPortInfo {
  std::string name;  // the path the port is opened by, e.g. /dev/ttyACM0
  SerialTransport transport = SerialTransport::Native;
  std::optional<std::uint16_t> usb_vid;  // present for USB ports only
  std::optional<std::uint16_t> usb_pid;
  std::optional<std::string> usb_serial;  // absent when the device has none
};

// Every serial port in the order the system gives them, or the lister's
// description of why the list could not be had.
Result<std::vector<SerialPortInfo>, SerialError> list_serial_ports();

}  // namespace ql::platform
