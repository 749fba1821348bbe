// The safety copy: slots read from the instrument into a new snapshot of
// the unit before anything on the instrument may be overwritten, and the
// command copia_adesso that takes one of all 500 slots on demand.
//
// Runs inside a command task on a worker. Holds collegamento for the whole
// copy (reading, storing, progress) and no other lock of Stato. A device
// error sets the unfinished snapshot aside as interrupted; any other
// failure drops it. Objects already stored stay in every case.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/applicazione.h"
#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "library/fotografie.h"
#include "sessions/servizi.h"

namespace ql::sessions {

struct CopiaFatta {
  library::Fotografia fotografia;  // the new snapshot, or an equal older one
  app::Banco lette;                // exactly the Programs read now
  bool gia_tenuta = false;         // `fotografia` is that older one
};

// Reads `slot` (all 500 when none), inheriting the other positions from
// `precedente` when given. With `scheda`, reads nothing unless the link is
// on that board (the refusal names both boards). A copy equal to the
// newest earlier backup gives way to it unless `scarta_doppione` is false.
Result<CopiaFatta, std::string> copia_di_sicurezza(
    app::Applicazione& app, app::Stato& stato, const Servizi& servizi,
    const library::Libreria& unita, const library::Fotografia* precedente,
    const std::optional<std::vector<std::uint16_t>>& slot,
    const std::optional<std::string>& scheda = std::nullopt, bool scarta_doppione = true);

// All 500 slots of the board in use, filed under its unit. Reads through
// no link but one on that board: a link open on another is replaced by one
// on the first port, and when that is another board too, nothing is read
// and the refusal names both.
Result<app::Copia, std::string> copia_adesso(app::Stato& stato, app::Applicazione& app,
                                             const Servizi& servizi);

}  // namespace ql::sessions
