/*
 * Builds made-up port entries and a lister that answers them, so the finder needs no real
 * hardware.
 */
#include "testing/supporto/porte.h"

#include <utility>

namespace ql::prova {

platform::SerialPortInfo porta_usb(std::string nome, std::optional<std::string> serie,
                                   std::uint16_t vid, std::uint16_t pid) {
  return platform::SerialPortInfo{std::move(nome), platform::SerialTransport::Usb, vid, pid,
                                  std::move(serie)};
}

device::PortLister elenco_fisso(std::vector<platform::SerialPortInfo> porte) {
  return [porte = std::move(
              porte)]() -> Result<std::vector<platform::SerialPortInfo>, platform::SerialError> {
    // Copies the captured list, so the lister can be called again and again.
    return porte;
  };
}

}  // namespace ql::prova
