// The Set List view: the unit's own nine lists (setlists.txt) as the page
// draws them, each entry followed to the working-bank slot that holds its
// sound now. Before the view is built, entries whose sound is in no slot
// any more are matched back by their Program's name (the library's
// reconcile), in setlists.txt and in the record of the instrument's lists.
//
// Nothing survives a call. Takes banco_lavoro briefly, one pass at a time;
// the caller must not hold it. Main thread or a command's worker.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "library/liste.h"
#include "sessions/servizi.h"

namespace ql::setlists {

// Answers ListeFuori, or the unit's error text.
Result<app::ListeFuori, std::string> liste_leggi(app::Stato& stato,
                                                 const sessions::Servizi& servizi);

// The first empty position; with none, the first whose entry sits in slot
// 001 (what an instrument position that was never set names); else none.
std::optional<std::size_t> prima_libera(app::Stato& stato, const library::Lista& lista);

app::ListaVista vista_lista(app::Stato& stato, const library::Lista& lista);

// The view of `liste` as given, without the reconcile and without reading
// setlists.txt; the records of the instrument's lists add what the
// instrument holds at empty positions.
app::ListeFuori vista_liste(app::Stato& stato, const library::Libreria& unita,
                            const std::vector<library::Lista>& liste);
app::VoceVista vista_voce(app::Stato& stato, const library::Lista& lista, std::size_t indice,
                          const library::VoceLista& voce);

}  // namespace ql::setlists
