/*
 * Answers the program's update trust straight from its configuration, adding nothing.
 */
#include "online/aggiornamenti.h"

namespace ql::online {

FiduciaAggiornamento fiducia_del_programma(const app::Configurazione& c) {
  return fiducia_da_configurazione(c);
}

}  // namespace ql::online
