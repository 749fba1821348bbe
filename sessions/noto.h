// The instrument as known: what this program believes one unit's
// instrument holds, from one source only. That is the unit's newest
// snapshot (a reading or a backup), then every write journal after it, both
// in the unit's order (library/sequenza.h), never by the clock: a slot a journal confirms read
// back ("ok" or "skip") holds the Program its "sent" line names, with the
// save counter read back; a slot sent and never read back is in doubt (it
// may hold the Program sent or the one before) and keeps the last Program
// known for certain, until a later journal confirms it or a newer snapshot
// reads it. A journal counts only as far as it can be vouched for
// (library/giornali.h): one of another unit counts for nothing, a line that
// does not count confirms nothing, and the slots either names are in doubt;
// each such journal is named with why.
//
// The rows' instrument bank is built here and nowhere else: by the cached
// reading at start and after every write that got as far as its journal,
// finished or stopped; the write compares the rows with it to choose its
// safety copy, the plan and the backups list read the rows it gave.
//
// Reads the library only and takes no lock of Stato. Any thread.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "app/risposte.h"
#include "app/stato.h"
#include "library/fotografie.h"

namespace ql::sessions {

struct StrumentoNoto {
  app::Banco banco;
  std::set<std::uint16_t> in_dubbio;
  // A journal since the snapshot changed one of its slots or left one in
  // doubt: the snapshot alone no longer describes the instrument.
  bool dai_giornali = false;
  // The journals since the snapshot that count only in part or not at all.
  std::vector<app::GiornaleNonCreduto> non_creduti;
};

// `fotografia`: a snapshot of `unita`; `banco`: its Programs (rebuilt from
// the store, or as the copy that made it read and inherited them). A slot
// a journal confirms whose Program the store cannot give back is in doubt:
// what it holds cannot be shown, and the next write reads it.
StrumentoNoto strumento_noto(const library::Libreria& unita, const library::Fotografia& fotografia,
                             app::Banco banco);

// Each slot's key and save counter, as a snapshot records them.
std::map<std::uint16_t, library::Posizione> posizioni_del_banco(const app::Banco& banco);

// True when the rows' instrument bank `righe` (with `dubbi_righe`, its
// slots in doubt) is the instrument as known: the same slots holding the
// same Programs with the same save counters, leaving out the slots in doubt
// on either side, which a write reads anyway.
bool righe_sul_noto(const app::Banco& righe, const std::set<std::uint16_t>& dubbi_righe,
                    const StrumentoNoto& noto);

}  // namespace ql::sessions
