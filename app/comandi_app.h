// The commands the command layer answers itself: `aggiorna_undo` (the Undo
// and Redo menu items), `liste_quante` (the number of Set Lists) and
// `scheda_build` (the about box's facts). All synchronous.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/comandi.h"
#include "app/configurazione.h"
#include "app/risposte.h"

namespace ql::app {

// Where scheda_build takes the folders from; each gives display text.
struct FontiScheda {
  std::function<std::string()> libreria;                        // the data folder
  std::function<std::optional<std::string>()> cartella_lavoro;  // none: not chosen
  std::function<std::optional<std::string>()> trivo;            // none: not found
};

// The about box's record. Never fails: an unreadable configuration text
// gives an empty copyright, missing update settings give "nessuno".
SchedaBuild scheda_build(const Configurazione& c, const std::string& versione,
                         const FontiScheda& fonti);

void registra_comandi_app(TabellaComandi& tabella, FontiScheda fonti);

}  // namespace ql::app
