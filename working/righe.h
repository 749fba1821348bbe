// The rows of the slot list (app::Riga): how each value is computed from a
// Program and its pending working entry, and the lists built from banks.
// Rows are built fresh for every answer and kept nowhere.
//
// Pure functions over bank values; the callers hold the bank locks
// (banco_strumento, then banco_lavoro). Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "app/risposte.h"
#include "app/stato.h"
#include "core/program.h"

namespace ql::working {

// One row: `p` is the Program the row describes (the instrument's, in the
// instrument list); `lavoro`, when given, the pending working entry.
app::Riga riga_di(uint16_t slot, const core::Program& p, const core::Program* lavoro);

// One row per instrument slot, ascending, each compared with the working
// entry of the same slot, those in `in_dubbio` flagged so. Slots only the
// working bank holds get no row.
std::vector<app::Riga> righe_del_banco(const app::Banco& strumento, const app::Banco& lavoro,
                                       const std::set<uint16_t>& in_dubbio);

// One row per entry, no working entry: every row "identico".
std::vector<app::Riga> righe_senza_lavoro(const app::Banco& banco);

// As righe_senza_lavoro, with an empty label for the keys in `senza_etichetta`.
std::vector<app::Riga> righe_della_cartella(const app::Banco& banco,
                                            const std::set<uint16_t>& senza_etichetta);

// The instrument list of the state, built under banco_strumento then
// banco_lavoro, both held while the rows are built (the slots in doubt
// copied from origine_strumento meanwhile).
std::vector<app::Riga> righe_dello_stato(app::Stato& stato);

// The slots in doubt of the rows: taken under origine_strumento alone, by
// a caller that holds banco_strumento.
std::set<uint16_t> slot_in_dubbio(app::Stato& stato);

// A copy of the Program the slot holds now (working entry, else the
// instrument's), each bank looked at under its own lock.
std::optional<core::Program> programma_dello_slot(app::Stato& stato, uint16_t slot);

}  // namespace ql::working
