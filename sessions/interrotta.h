// A write cut short, as the plan, a reading and the cached reading announce
// it: the unit's newest unfinished journal, unless a write after it in the
// unit's order that had slots to write has ended since (or its record was
// closed), counted in what reached the instrument, what is in doubt and
// what was never sent; what of it the current plan carries on; and the Programs of the backup
// before it that the instrument, as known, holds nowhere for certain now.
//
// Any thread. Reads the library only; the callers hand over the rows they
// hold (ultima_interrotta) or take the locks themselves (chiudi_interrotta
// takes origine_strumento alone).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "library/oggetti.h"
#include "sessions/servizi.h"

namespace ql::sessions {

// What a write cut short is told against: the slots the current plan would
// write, the instrument as known (the rows' bank and its slots in doubt),
// the journals of the writes this run of the program ran, and what the
// plan writes (the working bank), when there is a plan.
struct ContestoInterrotta {
  std::set<std::uint16_t> in_attesa;
  const app::Banco* strumento = nullptr;
  std::set<std::uint16_t> in_dubbio;
  std::set<std::string> propri;
  const app::Banco* lavoro = nullptr;
};

// None when there is none. A journal a run still holds, here or in
// another copy of the program, is a write still running, not one cut short.
std::optional<app::ScritturaInterrotta> ultima_interrotta(const library::Libreria& unita,
                                                          const ContestoInterrotta& contesto);

// The journals of this run of the program's writes.
std::set<std::string> giornali_propri(app::Stato& stato);

// Closes the record of the write cut short whose journal is `giornale`:
// the journal gets its closing line and stays. Refused while that write
// still runs, and for a journal that is not one of a write cut short.
Result<void, std::string> chiudi_interrotta(app::Stato& stato, const Servizi& servizi,
                                            const std::string& giornale);

}  // namespace ql::sessions
