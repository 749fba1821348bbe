// The Set List editing commands. They change the unit's own lists
// (setlists.txt, replaced whole) and nothing else; the instrument and the
// record of its lists change only when the lists are written. Every command
// that changes a list answers the whole view (liste_leggi); whenever one
// answers an error, setlists.txt is left as it was.
//
// Synchronous commands: main thread. banco_lavoro is held only while
// Programs are read, never while a file is touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "sessions/servizi.h"

namespace ql::setlists {

Esito<app::ListeFuori> lista_nome(app::Stato& stato, const sessions::Servizi& servizi,
                                  uint8_t numero, const std::string& nome);
Esito<app::ListeFuori> lista_metti(app::Stato& stato, const sessions::Servizi& servizi,
                                   uint8_t numero, uint64_t indice,
                                   const std::vector<uint16_t>& slot);
Esito<app::ListeFuori> lista_muovi(app::Stato& stato, const sessions::Servizi& servizi,
                                   uint8_t numero, uint64_t da, uint64_t a);
Esito<app::ListeFuori> lista_togli(app::Stato& stato, const sessions::Servizi& servizi,
                                   uint8_t numero, uint64_t indice);
Esito<app::ListeFuori> lista_da_tag(app::Stato& stato, const sessions::Servizi& servizi,
                                    uint8_t numero, uint8_t bit);
Esito<app::ListeFuori> lista_aggiungi(app::Stato& stato, const sessions::Servizi& servizi,
                                      uint8_t numero, uint16_t slot);

// The numbers of the lists of setlists.txt whose write would change the
// instrument as the record of its lists has it (lista_cambierebbe); none
// while that record does not exist.
Result<std::vector<uint8_t>, std::string> liste_da_scrivere(app::Stato& stato,
                                                            const sessions::Servizi& servizi);

}  // namespace ql::setlists
