// What every command that runs TRIVO does with the application: find the
// tool in the folder the shell ships its companions in, and hand the
// instrument's port over by closing the engine's own link. Any worker
// thread; each takes only the one lock it needs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/applicazione.h"
#include "app/stato.h"
#include "trivo/console.h"
#include "trivo/sorveglianza.h"

namespace ql::trivo {

// trova_trivo with the shell's resource folder (an empty one counts as
// unknown).
std::optional<std::filesystem::path> trova_trivo(const app::Applicazione& app);

// One program on the cable: the engine's link is dropped (closing the port)
// so that TRIVO can open it; the next command that needs the link reopens it.
void cedi_porta(app::Stato& stato);

// The firmware version the engine last learnt the board runs; none while it
// was not asked or the board gave none, so a silent instrument is then put
// down to old firmware.
VersioneNota versione_conosciuta(app::Stato& stato);

// con_sorveglianza for a command that holds the instrument lease: the run
// keeps a share of the lease until it has really ended, so that after the
// watchdog gave up no other instrument command starts while the abandoned
// run (its tool, its pseudo terminal) may still be on the port.
template <class R>
R con_sorveglianza_strumento(app::Stato& stato, std::function<R()> lavoro,
                             std::chrono::milliseconds limite) {
  auto quota =
      std::make_shared<std::optional<app::UsoStrumento::Tenuta>>(stato.uso_strumento.condividi());
  return con_sorveglianza<R>(
      [lavoro = std::move(lavoro), quota = std::move(quota)] { return lavoro(); }, limite);
}

// The firmware installation's progress sink: every new percentage goes to
// the page as the event `firmware_avanzamento` and into *ultimo_percento,
// which the caller reads after the run. `app` must outlive the run.
DestinoAvanzamento destino_firmware(app::Applicazione& app, uint32_t* ultimo_percento);

}  // namespace ql::trivo
