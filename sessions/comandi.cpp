/*
 * Connects command names to the session functions. A handler takes its arguments from Argomenti
 * and the shared state from Iniettati, calls one function and turns the Result into a Risposta.
 * Each lambda captures its own copy of the Servizi, because the handlers run after
 * registra_comandi has returned. Results that may hold nothing are answered with JSON null, which
 * keeps "nothing there" apart from an error.
 */
#include "sessions/comandi.h"

#include "sessions/copie.h"
#include "sessions/esporta.h"
#include "sessions/interrotta.h"
#include "sessions/lettura.h"
#include "sessions/scrittura.h"
#include "sessions/sicurezza.h"
#include "sessions/unita.h"

namespace ql::sessions {

namespace {

using app::Argomenti;
using app::Iniettati;
using app::rispondi;
using app::Risposta;
using app::Tipo;
using Json = nlohmann::ordered_json;

// Keeps three outcomes apart: a failed Result stays an error, a successful one with an empty
// optional becomes null, and a filled one becomes its value. The double dereference goes through
// the Result first and the optional second, so both checks have to come before it.
template <class T>
Risposta rispondi_o_null(Result<std::optional<T>, std::string> r) {
  if (!r.ok()) return fail(std::move(r).error());
  if (!r->has_value()) return Json(nullptr);
  return Json(**r);
}

}  // namespace

void registra_comandi(app::TabellaComandi& t, Servizi s) {
  t.aggiungi_strumento("leggi", Tipo::Asincrono, [s](Argomenti&, Iniettati& i) -> Risposta {
    return rispondi(leggi(*i.stato, *i.app, s));
  });
  t.aggiungi("carica_cache", Tipo::Sincrono, [s](Argomenti&, Iniettati& i) -> Risposta {
    auto c = carica_cache(*i.stato, s);
    if (!c.ok()) return fail(std::move(c).error());
    // A reading takes precedence over the answer that there is none. Null is left for a successful
    // call that filled neither field.
    if (c->lettura) return Json(*c->lettura);
    if (c->nessuna) return Json(*c->nessuna);
    return Json(nullptr);
  });
  t.aggiungi("unita_stato", Tipo::Sincrono, [s](Argomenti&, Iniettati& i) -> Risposta {
    return rispondi_o_null(unita_stato(*i.stato, s));
  });
  t.aggiungi("unita_registra", Tipo::Sincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(nome, a.richiedi<std::string>("nome"));
    ARGOMENTO(seriale, a.richiedi<std::string>("seriale"));
    ARGOMENTO(unisci, a.facoltativo<std::string>("unisciA"));
    return rispondi(unita_registra(*i.stato, s, nome, seriale, unisci));
  });
  t.aggiungi("copie", Tipo::Sincrono,
             [s](Argomenti&, Iniettati& i) -> Risposta { return rispondi(copie(*i.stato, s)); });
  t.aggiungi("copia_dettaglio", Tipo::Sincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(id, a.richiedi<std::string>("id"));
    return rispondi(copia_dettaglio(*i.stato, s, id));
  });
  t.aggiungi("carica_copia", Tipo::Sincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(id, a.richiedi<std::string>("id"));
    return rispondi(carica_copia(*i.stato, s, id));
  });
  t.aggiungi_strumento("copia_adesso", Tipo::Asincrono, [s](Argomenti&, Iniettati& i) -> Risposta {
    return rispondi(copia_adesso(*i.stato, *i.app, s));
  });
  t.aggiungi("prepara_sync", Tipo::Sincrono, [s](Argomenti&, Iniettati& i) -> Risposta {
    return rispondi(prepara_sync(*i.stato, s));
  });
  t.aggiungi_strumento("sincronizza", Tipo::Asincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(forza, a.richiedi<bool>("forza"));
    // Without a fingerprint no plan was shown: refused as a changed one.
    ARGOMENTO(impronta, a.facoltativo<std::string>("impronta"));
    return rispondi(sincronizza(*i.stato, *i.app, s, forza, impronta.value_or("")));
  });
  t.aggiungi("chiudi_interrotta", Tipo::Sincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(giornale, a.richiedi<std::string>("giornale"));
    auto chiuso = chiudi_interrotta(*i.stato, s, giornale);
    // Success carries no value to convert, so it is answered with null by hand.
    if (!chiuso.ok()) return fail(std::move(chiuso).error());
    return Json(nullptr);
  });
  t.aggiungi("esporta", Tipo::Sincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    // The list has to be present but may be empty: esporta_banco takes an empty one to mean every
    // slot of the working bank.
    ARGOMENTO(slot, a.richiedi<std::vector<std::uint16_t>>("slot"));
    ARGOMENTO(dove, a.facoltativo<std::string>("dove"));
    ARGOMENTO(etichetta, a.facoltativo<std::string>("etichetta"));
    return rispondi(esporta(*i.stato, *s.ambiente, slot, dove, etichetta));
  });
  // Needs only the Ambiente, so the arguments and injected state stay unnamed.
  t.aggiungi("cartella_program", Tipo::Sincrono, [s](Argomenti&, Iniettati&) -> Risposta {
    auto cartella = cartella_program(*s.ambiente);
    if (!cartella.ok()) return fail(cartella.error());
    return Json(*cartella);
  });
}

}  // namespace ql::sessions
