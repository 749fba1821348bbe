#include "sessions/collegamento.h"

namespace ql::sessions {

Result<CollegamentoPreso, std::string> prendi_collegamento(app::Stato& stato,
                                                           const Servizi& servizi,
                                                           working::LinkAperto se_aperto) {
  QL_TRY(working::collega_se_serve(stato, servizi.porte, se_aperto));
  CollegamentoPreso collegamento = stato.collegamento.blocca();
  if (!*collegamento) return fail(std::string(kNessunCollegamento));
  // Stale bytes that cannot be drained are refused by the next reply's checks.
  (void)(*collegamento)->drain_input();
  return collegamento;
}

}  // namespace ql::sessions
