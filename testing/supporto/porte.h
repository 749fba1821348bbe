// The serial port list a test hands the finder in place of the system's:
// the emulator's pseudo terminal shown as a USB port with the instrument's
// ids (or others, to show it in update mode or as a stranger).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/finder.h"
#include "platform/serial/port_list.h"

namespace ql::prova {

platform::SerialPortInfo porta_usb(std::string nome, std::optional<std::string> serie,
                                   std::uint16_t vid = device::kInstrumentVid,
                                   std::uint16_t pid = device::kInstrumentPid);

// A lister that always answers `porte`.
device::PortLister elenco_fisso(std::vector<platform::SerialPortInfo> porte);

}  // namespace ql::prova
