/*
 * Fills the command table through three registrars in turn, and builds the default services from
 * the system's environment, desktop and serial port lister.
 */
#include "working/comandi.h"

#include "working/comandi_interni.h"

namespace ql::working {

Servizi Servizi::sistema() {
  return Servizi{&library::Ambiente::sistema(), &platform::scrivania_di_sistema(),
                 device::PortLister(platform::list_serial_ports)};
}

void registra_comandi(app::TabellaComandi& tabella, Servizi servizi) {
  registra_comandi_modello(tabella);
  registra_comandi_cartelle(tabella, servizi);
  registra_comandi_presenza(tabella, servizi);
}

}  // namespace ql::working
