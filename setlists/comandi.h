// The Set List commands, registered into the command table: liste_leggi,
// lista_nome, lista_metti, lista_muovi, lista_togli, lista_da_tag,
// lista_aggiungi and liste_da_scrivere run on the main thread;
// liste_dallo_strumento, liste_piano and liste_scrivi, which run TRIVO, are
// asynchronous. The program registers with the defaults; tests hand in
// their own library, port list and TRIVO time limits.
#pragma once

#include "app/comandi.h"
#include "setlists/strumento.h"

namespace ql::setlists {

void registra_comandi(app::TabellaComandi& tabella, DipendenzeListe dip = {});

}  // namespace ql::setlists
