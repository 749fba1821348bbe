// The commands of the instrument sessions, registered into the command
// table: leggi, carica_cache, unita_stato, unita_registra, copie,
// copia_dettaglio, carica_copia, copia_adesso, prepara_sync, sincronizza,
// chiudi_interrotta, esporta and cartella_program.
//
// leggi, copia_adesso and sincronizza are asynchronous (a worker thread);
// the others run on the main thread. The program registers with
// servizi_di_sistema(); tests hand in their own library and port list.
#pragma once

#include "app/comandi.h"
#include "sessions/servizi.h"

namespace ql::sessions {

void registra_comandi(app::TabellaComandi& tabella, Servizi servizi = servizi_di_sistema());

}  // namespace ql::sessions
