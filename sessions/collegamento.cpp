#include "sessions/collegamento.h"

namespace ql::sessions {

Result<CollegamentoPreso, std::string> prendi_collegamento(app::Stato& stato,
                                                           const Servizi& servizi,
                                                           working::LinkAperto se_aperto) {
  auto collegato = working::collega_se_serve(stato, servizi.porte, se_aperto);
  if (!collegato.ok()) return fail(collegato.error());
  CollegamentoPreso collegamento = stato.collegamento.blocca();
  if (!*collegamento) return fail(std::string(kNessunCollegamento));
  (void)(*collegamento)->drain_input();
  return collegamento;
}

}  // namespace ql::sessions
