// virtual-usb-probe: what the unmodified finder and link see. Lists the
// instrument's ports in normal and update mode, one line each:
//   normal <port> <serial or ->
//   update <port> <serial or ->
// then, when a normal-mode port was found and a slot is given, opens the
// first candidate and prints "slot <NNN> <name>" for that slot.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/finder.h"
#include "device/link.h"

namespace {

void print(const char* mode, const std::vector<ql::device::PortCandidate>& ports) {
  for (const auto& p : ports) {
    std::printf("%s %s %s\n", mode, p.port.c_str(), p.serial ? p.serial->c_str() : "-");
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto normal = ql::device::list_instrument_ports();
  auto update = ql::device::list_update_ports();
  if (!normal.ok() || !update.ok()) {
    std::fprintf(stderr, "virtual-usb-probe: %s\n",
                 (normal.ok() ? update.error() : normal.error()).text().c_str());
    return 1;
  }
  print("normal", *normal);
  print("update", *update);
  if (argc < 2 || normal->empty()) return 0;
  const long slot = std::strtol(argv[1], nullptr, 10);
  if (slot < 0 || slot > ql::core::kMaxSlot) {
    std::fprintf(stderr, "virtual-usb-probe: slot %s is not 000-499\n", argv[1]);
    return 2;
  }
  auto link = ql::device::InstrumentLink::open(normal->front());
  if (!link.ok()) {
    std::fprintf(stderr, "virtual-usb-probe: %s\n", link.error().text().c_str());
    return 1;
  }
  auto program = link->load_program(static_cast<std::uint16_t>(slot), ql::core::kProgramSize);
  if (!program.ok()) {
    std::fprintf(stderr, "virtual-usb-probe: %s\n", program.error().text().c_str());
    return 1;
  }
  std::printf("slot %s %s\n", ql::core::slot_text(static_cast<std::uint32_t>(slot)).c_str(),
              ql::core::name_of(*program).c_str());
  return 0;
}
