// The commands of the working folder, the open folder and the shell actions.
#include "app/avanzamento.h"
#include "working/cartella_aperta.h"
#include "working/cartella_lavoro.h"
#include "working/comandi_interni.h"

namespace ql::working {

void registra_comandi_cartelle(app::TabellaComandi& t, const Servizi& s) {
  using app::Argomenti;
  using app::Iniettati;
  using app::Json;
  using app::Risposta;
  using app::Tipo;
  // The handlers copy these two pointers and keep no reference to `s`, so the Servizi may go away
  // after registration. What the pointers lead to must outlive the table, and both must be set,
  // since the handlers dereference them.
  const library::Ambiente* a = s.ambiente;
  platform::Scrivania* scrivania = s.scrivania;

  t.aggiungi("cartella_stato", Tipo::Sincrono,
             [a](Argomenti&, Iniettati&) -> Risposta { return cartella_stato(*a); });
  t.aggiungi("cartella_scegli", Tipo::Sincrono, [a](Argomenti& arg, Iniettati&) -> Risposta {
    ARGOMENTO(percorso, arg.richiedi<std::string>("percorso"));
    // This Result already carries JSON, so it is returned as it stands, success or refusal.
    return cartella_scegli(*a, percorso);
  });
  t.aggiungi("mostra_nel_finder", Tipo::Sincrono,
             [a, scrivania](Argomenti& arg, Iniettati&) -> Risposta {
               ARGOMENTO(percorso, arg.richiedi<std::string>("percorso"));
               // A success here has no value to pass on, so the page gets JSON null. A failure
               // leaves through QL_TRY before that.
               QL_TRY(mostra_nel_finder(*a, *scrivania, percorso));
               return Json(nullptr);
             });
  t.aggiungi("apri_manuale", Tipo::Sincrono, [scrivania](Argomenti&, Iniettati&) -> Risposta {
    QL_TRY(apri_manuale(*scrivania));
    return Json(nullptr);
  });
  t.aggiungi("rinomina_cartella", Tipo::Sincrono, [a](Argomenti& arg, Iniettati&) -> Risposta {
    ARGOMENTO(percorso, arg.richiedi<std::string>("percorso"));
    ARGOMENTO(nome, arg.richiedi<std::string>("nome"));
    // The new path comes back as a plain string, so the error is passed on by hand and the string
    // wrapped in Json.
    auto nuovo = rinomina_cartella(*a, percorso, nome);
    if (!nuovo.ok()) return fail(nuovo.error());
    return Json(*nuovo);
  });
  // Listing a folder and copying dropped files touch many files: they run
  // off the window's thread, their progress on the working overlay.
  t.aggiungi("apri_cartella", Tipo::Asincrono, [a](Argomenti& arg, Iniettati& i) -> Risposta {
    ARGOMENTO(percorso, arg.richiedi<std::string>("percorso"));
    // The state and the app come from the injected values at each call; only the environment is
    // captured at registration.
    auto elenco = apri_cartella(*i.stato, *a, percorso, app::avanzamento_di(*i.app, "folder"));
    if (!elenco.ok()) return fail(elenco.error());
    return Json(*elenco);
  });
  // A piece of a listing's rows: little work, on the window's thread.
  t.aggiungi("righe_cartella", Tipo::Sincrono, [](Argomenti& arg, Iniettati& i) -> Risposta {
    ARGOMENTO(elenco, arg.richiedi<uint64_t>("elenco"));
    ARGOMENTO(da, arg.richiedi<uint64_t>("da"));
    // `elenco` and `da` go on as the page sent them; judging an outdated listing or a start past
    // the end is left to righe_cartella, whose error text becomes the refusal.
    auto righe = righe_cartella(*i.stato, elenco, da);
    if (!righe.ok()) return fail(righe.error());
    return Json(*righe);
  });
  t.aggiungi("rinominati_cartella", Tipo::Sincrono, [](Argomenti& arg, Iniettati& i) -> Risposta {
    ARGOMENTO(elenco, arg.richiedi<uint64_t>("elenco"));
    ARGOMENTO(da, arg.richiedi<uint64_t>("da"));
    // Takes the same pair as righe_cartella, a listing number and a start, and is answered in the
    // same way.
    auto rinominati = rinominati_cartella(*i.stato, elenco, da);
    if (!rinominati.ok()) return fail(rinominati.error());
    return Json(*rinominati);
  });
  t.aggiungi("importa_file", Tipo::Asincrono, [a](Argomenti& arg, Iniettati& i) -> Risposta {
    ARGOMENTO(percorsi, arg.richiedi<std::vector<std::string>>("percorsi"));
    // Progress goes out under "import", apart from the "folder" of apri_cartella, so the two jobs
    // can be told apart.
    auto elenco = importa_file(*i.stato, *a, percorsi, app::avanzamento_di(*i.app, "import"));
    if (!elenco.ok()) return fail(elenco.error());
    return Json(*elenco);
  });
}

}  // namespace ql::working
