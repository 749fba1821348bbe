// What every command that runs TRIVO does with the application: find the
// tool in the folder the shell ships its companions in, and hand the
// instrument's port over by closing the engine's own link. Any worker
// thread; each takes only the one lock it needs.
#pragma once

#include <filesystem>
#include <optional>

#include "app/applicazione.h"
#include "app/stato.h"
#include "trivo/console.h"

namespace ql::trivo {

// trova_trivo with the shell's resource folder (an empty one counts as
// unknown).
std::optional<std::filesystem::path> trova_trivo(const app::Applicazione& app);

// One program on the cable: the engine's link is dropped (closing the port)
// so that TRIVO can open it; the next command that needs the link reopens it.
void cedi_porta(app::Stato& stato);

// The firmware installation's progress sink: every new percentage goes to
// the page as the event `firmware_avanzamento` and into *ultimo_percento,
// which the caller reads after the run. `app` must outlive the run.
DestinoAvanzamento destino_firmware(app::Applicazione& app, uint32_t* ultimo_percento);

}  // namespace ql::trivo
