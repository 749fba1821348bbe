// The write: what it would do (prepara_sync) and the run itself
// (sincronizza): refused at once while another board than the one the rows
// were read from is on the cable, or when the plan is not the one the user
// was shown (its fingerprint); a safety copy first, a refusal when someone
// else changed the instrument since the rows were read (unless a refusal of
// this plan named those saves and the run is forced), then every planned
// slot written with read-back (only those, the ones a forced refusal named,
// and, after a write of this run stopped, its slots in doubt whose working
// Program the copy did not find there), each step journalled on disk before
// and after (a slot whose "sent" line does not reach the disk is not sent:
// the run stops there).
// Once the journal exists, whatever the ending, the rows are the
// instrument as known (sessions/noto.h), the slots in doubt flagged.
//
// prepara_sync runs on the main thread holding banco_strumento then
// banco_lavoro. sincronizza runs on a worker and holds one lock of Stato at
// a time until its end, where it takes the rows in Stato's order
// (banco_strumento, origine_strumento inside it, banco_lavoro, storia);
// only the run that set `occupato` clears it, and a second run is refused
// while it is set.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/applicazione.h"
#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "library/fotografie.h"
#include "library/giornali.h"
#include "sessions/servizi.h"

namespace ql::sessions {

// The time of a copy of all the instrument's slots.
inline constexpr double kSecondiBackup = 20.5;

Result<app::PianoSync, std::string> prepara_sync(app::Stato& stato, const Servizi& servizi);

// `impronta`: the fingerprint of the plan the user was shown (prepara_sync);
// any other plan is refused before anything is copied. `forza` passes the
// slots the last refusal of that same plan named, and no others.
Result<app::EsitoSync, std::string> sincronizza(app::Stato& stato, app::Applicazione& app,
                                                const Servizi& servizi, bool forza,
                                                const std::string& impronta);

Result<app::EsitoSync, std::string> esegui_scrittura(app::Applicazione& app, app::Stato& stato,
                                                     const Servizi& servizi,
                                                     const library::Libreria& unita,
                                                     const library::Fotografia* ultima, bool forza,
                                                     const std::string& impronta);

}  // namespace ql::sessions
