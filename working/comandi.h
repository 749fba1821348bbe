// The commands of the working model, registered into the command table:
// rows, undo and redo, the editing commands, the taxonomy and balance, the
// working folder and the open folder, instrument presence and limits.
//
// Every command here is synchronous (main thread). Servizi carries what the
// commands take from the world, so tests can hand in their own; the program
// registers with Servizi::sistema().
#pragma once

#include "app/comandi.h"
#include "device/finder.h"
#include "library/ambiente.h"
#include "platform/desktop/scrivania.h"

namespace ql::working {

struct Servizi {
  // Environment, disk and clock of the settings file and the folders.
  const library::Ambiente* ambiente = nullptr;
  // Opening the manual and showing a file in the file manager.
  platform::Scrivania* scrivania = nullptr;
  // The system's serial ports, for `cerca`.
  device::PortLister elenca_porte;

  static Servizi sistema();
};

void registra_comandi(app::TabellaComandi& tabella, Servizi servizi = Servizi::sistema());

}  // namespace ql::working
