// The commands of instrument presence and limits.
#include "working/comandi_interni.h"
#include "working/presenza.h"

namespace ql::working {

void registra_comandi_presenza(app::TabellaComandi& t, const Servizi& s) {
  using app::Argomenti;
  using app::Iniettati;
  using app::Json;
  using app::Risposta;
  using app::Tipo;
  // A copy, captured again by the handler, so nothing refers to `s` once registration is over.
  device::PortLister porte = s.elenca_porte;

  t.aggiungi("cerca", Tipo::Sincrono, [porte](Argomenti& arg, Iniettati& i) -> Risposta {
    // Leaving the flag out counts as false.
    ARGOMENTO(guarda_porta, arg.facoltativo<bool>("guarda_porta"));
    auto trovato = cerca(*i.stato, porte, guarda_porta.value_or(false));
    if (!trovato.ok()) return fail(trovato.error());
    // There are three outcomes: an error, null when the search succeeds but finds nothing, or the
    // find itself, unwrapped first from the Result and then from the optional.
    return *trovato ? Json(**trovato) : Json(nullptr);
  });
  t.aggiungi("ricorda_unita", Tipo::Sincrono, [](Argomenti& arg, Iniettati& i) -> Risposta {
    ARGOMENTO(serie, arg.richiedi<std::string>("serie"));
    ricorda_unita(*i.stato, serie);
    // Nothing is reported back from ricorda_unita, so the answer is null.
    return Json(nullptr);
  });
  t.aggiungi("limiti", Tipo::Sincrono,
             [](Argomenti&, Iniettati& i) -> Risposta { return Json(limiti(*i.app)); });
}

}  // namespace ql::working
