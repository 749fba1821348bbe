// The test build's trust: the update endpoint and public key the round
// trip publishes, from QL_PROVA_ENDPOINT and QL_PROVA_CHIAVE. Only the test
// build links this; the shipped program trusts its configuration alone.
#include <cstdlib>

#include "online/aggiornamenti.h"

namespace ql::online::seam_prova {

std::optional<FiduciaAggiornamento> fiducia_aggiornamento() {
  const char* endpoint = std::getenv("QL_PROVA_ENDPOINT");
  const char* chiave = std::getenv("QL_PROVA_CHIAVE");
  if (endpoint == nullptr || chiave == nullptr) return std::nullopt;
  return FiduciaAggiornamento{{endpoint}, chiave};
}

}  // namespace ql::online::seam_prova
