// The test build's trust: the update endpoint and public key the round
// trip publishes, from QL_PROVA_ENDPOINT and QL_PROVA_CHIAVE, else the
// configuration's. Linked as an object into the test builds only, it takes
// the place of the library's own definition; the shipped program trusts its
// configuration alone.
#include <cstdlib>

#include "online/aggiornamenti.h"

namespace ql::online {

FiduciaAggiornamento fiducia_del_programma(const app::Configurazione& c) {
  const char* endpoint = std::getenv("QL_PROVA_ENDPOINT");
  const char* chiave = std::getenv("QL_PROVA_CHIAVE");
  if (endpoint == nullptr || chiave == nullptr) return fiducia_da_configurazione(c);
  return FiduciaAggiornamento{{endpoint}, chiave};
}

}  // namespace ql::online
