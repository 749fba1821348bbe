// What the session commands take from the world: the library's surroundings
// (disk, clock, environment, standard error) and the system's serial port
// list. The program uses servizi_di_sistema(); tests hand in a temporary
// library folder, a fixed clock or a port list that names an emulator.
// Read-only once the commands are registered; any thread.
#pragma once

#include "device/finder.h"
#include "library/ambiente.h"

namespace ql::sessions {

struct Servizi {
  const library::Ambiente* ambiente = nullptr;
  device::PortLister porte;
};

Servizi servizi_di_sistema();

}  // namespace ql::sessions
