/*
 * Connects the command names the page calls to the Set List functions. Each handler takes its
 * arguments by name with a fixed type, calls one function with the shared state, and passes the
 * result through rispondi. The synchronous edits need only the library services, while the three
 * asynchronous commands carry the whole DipendenzeListe, because their functions take it. Apart
 * from the list numbers in "tieni", range checks are left to the functions called.
 */
#include "setlists/comandi.h"

#include "core/program.h"
#include "setlists/modifica.h"
#include "setlists/piano.h"
#include "setlists/scrittura.h"
#include "setlists/vista.h"

namespace ql::setlists {

namespace {

using app::Argomenti;
using app::Iniettati;
using app::rispondi;
using app::Risposta;
using app::Tipo;

}  // namespace

void registra_comandi(app::TabellaComandi& t, DipendenzeListe dip) {
  // Handlers capture by value because the table calls them after this function has returned. A
  // Servizi built by servizi_di_sistema holds the shared engine beside the plain pointer to its
  // environment, so each copied capture keeps that environment alive.
  const sessions::Servizi s = dip.servizi;
  t.aggiungi("liste_leggi", Tipo::Sincrono, [s](Argomenti&, Iniettati& i) -> Risposta {
    return rispondi(liste_leggi(*i.stato, s));
  });
  t.aggiungi("lista_nome", Tipo::Sincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(numero, a.richiedi<uint8_t>("numero"));
    ARGOMENTO(nome, a.richiedi<std::string>("nome"));
    return rispondi(lista_nome(*i.stato, s, numero, nome));
  });
  t.aggiungi("lista_metti", Tipo::Sincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(numero, a.richiedi<uint8_t>("numero"));
    // Only parsed here as a 64-bit number; lista_metti compares it with the list's length inside
    // the change, before subtracting.
    ARGOMENTO(indice, a.richiedi<uint64_t>("indice"));
    ARGOMENTO(slot, a.richiedi<std::vector<uint16_t>>("slot"));
    return rispondi(lista_metti(*i.stato, s, numero, indice, slot));
  });
  t.aggiungi("lista_muovi", Tipo::Sincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(numero, a.richiedi<uint8_t>("numero"));
    ARGOMENTO(da, a.richiedi<uint64_t>("da"));
    // The page's key is "a", but the local has another name because `a` is already the argument
    // reader.
    ARGOMENTO(verso, a.richiedi<uint64_t>("a"));
    return rispondi(lista_muovi(*i.stato, s, numero, da, verso));
  });
  t.aggiungi("lista_togli", Tipo::Sincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(numero, a.richiedi<uint8_t>("numero"));
    ARGOMENTO(indice, a.richiedi<uint64_t>("indice"));
    return rispondi(lista_togli(*i.stato, s, numero, indice));
  });
  t.aggiungi("lista_da_tag", Tipo::Sincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(numero, a.richiedi<uint8_t>("numero"));
    ARGOMENTO(bit, a.richiedi<uint8_t>("bit"));
    return rispondi(lista_da_tag(*i.stato, s, numero, bit));
  });
  t.aggiungi("lista_aggiungi", Tipo::Sincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(numero, a.richiedi<uint8_t>("numero"));
    ARGOMENTO(slot, a.richiedi<uint16_t>("slot"));
    return rispondi(lista_aggiungi(*i.stato, s, numero, slot));
  });
  t.aggiungi("liste_da_scrivere", Tipo::Sincrono, [s](Argomenti&, Iniettati& i) -> Risposta {
    return rispondi(liste_da_scrivere(*i.stato, s));
  });
  t.aggiungi_strumento("liste_dallo_strumento", Tipo::Asincrono,
                       [dip](Argomenti& a, Iniettati& i) -> Risposta {
                         // Optional: when it is absent the loop runs over an empty vector and
                         // liste_dallo_strumento receives no numbers.
                         ARGOMENTO(tieni, a.facoltativo<std::vector<uint16_t>>("tieni"));
                         std::vector<uint8_t> numeri;
                         for (uint16_t n : tieni.value_or(std::vector<uint16_t>{})) {
                           // The range is checked on the 16-bit value before narrowing. Cast
                           // first, 257 would become 1 and name a real list. One bad number
                           // refuses the whole command, while duplicates pass through in the order
                           // given.
                           if (n < 1 || n > core::kSetListCount) {
                             return fail(std::string("no such list"));
                           }
                           numeri.push_back(static_cast<uint8_t>(n));
                         }
                         return rispondi(liste_dallo_strumento(*i.stato, *i.app, dip, numeri));
                       });
  t.aggiungi_strumento("liste_piano", Tipo::Asincrono, [dip](Argomenti&, Iniettati& i) -> Risposta {
    return rispondi(liste_piano(*i.stato, *i.app, dip));
  });
  t.aggiungi_strumento(
      "liste_scrivi", Tipo::Asincrono, [dip](Argomenti& a, Iniettati& i) -> Risposta {
        // Both texts are required and handed on as received; nothing about their form is checked
        // here.
        ARGOMENTO(impronta, a.richiedi<std::string>("impronta"));
        ARGOMENTO(impronta_piano, a.richiedi<std::string>("impronta_piano"));
        return rispondi(liste_scrivi(*i.stato, *i.app, dip, impronta, impronta_piano));
      });
}

}  // namespace ql::setlists
