// What the session commands take from the world: the library's surroundings
// (disk, clock, environment, standard error) and the system's serial port
// list. The program uses servizi_di_sistema(); tests hand in a temporary
// library folder, a fixed clock or a port list that names an emulator.
// Read-only once the commands are registered; any thread.
#pragma once

#include <memory>

#include "device/finder.h"
#include "library/ambiente.h"

namespace ql::sessions {

struct Servizi {
  const library::Ambiente* ambiente = nullptr;
  device::PortLister porte;
  // What servizi_di_sistema() made for the engine and `ambiente` points
  // into, kept alive by every copy.
  std::shared_ptr<const void> tenuti = nullptr;
};

// The process's own surroundings, with a MemoriaNumeri of their own: a
// plan or a write reads only the manifests this run has not read.
Servizi servizi_di_sistema();

}  // namespace ql::sessions
