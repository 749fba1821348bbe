// Reading the instrument (leggi) and loading the instrument as known from
// the unit's newest snapshot and the write journals since (carica_cache):
// both fill banco_strumento and banco_lavoro, empty the history and answer
// the rows, with the unit's write cut short, if any.
//
// leggi runs on a worker and holds collegamento from before the first slot
// until the rows are built; it takes the bank locks inside it in the order
// banco_strumento, banco_lavoro, storia. carica_cache runs on the main
// thread and never touches the link. Both are refused with the busy text
// while a write runs (`occupato`): the write takes the banks back at its end.
#pragma once

#include <optional>
#include <string>

#include "app/applicazione.h"
#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "sessions/servizi.h"

namespace ql::sessions {

// Progress of a reading goes out after each slot whose number is a
// multiple of this, and after the last.
inline constexpr std::uint16_t kPassoAvanzamento = 8;

// A reading that cannot be kept as a backup (no board serial, the list of
// instruments unreadable, the library refusing a write) still succeeds: its
// answer has no `fotografia` and says why in `copia_non_tenuta`.
Result<app::Lettura, std::string> leggi(app::Stato& stato, app::Applicazione& app,
                                        const Servizi& servizi);

// What carica_cache found: the newest backup of the unit that can be
// rebuilt, loaded (when newer ones could not be, because a manifest cannot
// be read or an object is missing or corrupted, `ultima_danneggiata` names
// the newest of those); or, when the unit has backups and none can be
// rebuilt, `nessuna` with the newest and why; or neither, when no board is
// known or the unit has no backup.
struct Cache {
  std::optional<app::Lettura> lettura;
  std::optional<app::NessunaCaricabile> nessuna;
};

// Every backup found damaged on the way is remembered for copie. Fails for
// a position above slot 499, with the error of a list of instruments that
// cannot be read, and with the busy text while a write runs (as leggi does
// once it has read).
Result<Cache, std::string> carica_cache(app::Stato& stato, const Servizi& servizi);

// Sends one `avanzamento` event; a failure to send is not looked at.
void manda_avanzamento(app::Applicazione& app, std::uint16_t fatte, std::uint16_t totali,
                       const char* fase);

}  // namespace ql::sessions
