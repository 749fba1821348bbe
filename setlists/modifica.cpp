/*
 * Carries out the user's edits to the library's Set Lists and reports which lists differ from the
 * instrument's. Each edit passes a small change function to cambia_lista, which loads the lists,
 * applies the change in memory, saves them all and answers with the new view. Edits that take
 * Programs from the bench resolve them first under the bench lock and release it before any list
 * file is touched. liste_da_scrivere only compares the two stored sets and saves nothing.
 */
#include "setlists/modifica.h"

#include <functional>

#include "working/testo.h"
#include "setlists/piano.h"
#include "setlists/ricerche.h"
#include "setlists/vista.h"

namespace ql::setlists {

namespace {

using library::Lista;
using library::VoceLista;

// Exclusive bound: tag bits 0 to 63 are accepted, and lista_da_tag checks this before it shifts.
constexpr uint8_t kBitTag = 64;
constexpr std::string_view kNessunaLista = "no such list";
constexpr std::string_view kNessunaPosizione = "no slot there";

// The pointer leads into the caller's vector, so a change made through it is part of what is
// saved. It holds only while that vector is not resized; null means no list has this number.
Lista* cerca_lista(std::vector<Lista>& liste, uint8_t numero) {
  for (Lista& l : liste) {
    if (l.numero == numero) return &l;
  }
  return nullptr;
}

// The one sequence of every change: the unit, its lists, the list by
// number, the change, the whole file replaced, the view. A change that
// answers an error leaves the file as it was.
Esito<app::ListeFuori> cambia_lista(
    app::Stato& stato, const sessions::Servizi& servizi, uint8_t numero,
    const std::function<Result<void, std::string>(Lista&)>& cambia) {
  auto unita = unita_delle_liste(stato, servizi);
  if (!unita.ok()) return fail(unita.error());
  // The lists are read afresh for every edit. This function holds no lock of its own from load to
  // save; the edit commands are registered as synchronous, so they run on the main thread.
  auto caricate = library::carica_liste(*unita);
  if (!caricate.ok()) return fail(caricate.error());
  std::vector<Lista>& liste = *caricate;
  Lista* lista = cerca_lista(liste, numero);
  if (lista == nullptr) return fail(std::string(kNessunaLista));
  QL_TRY(cambia(*lista));
  if (auto r = library::salva_liste(liste, *unita); !r.ok()) return fail(r.error().text());
  // Saved: from here the answer says so. A view that cannot be read back
  // is built from the lists just saved, so that nobody makes the edit twice.
  auto vista = liste_leggi(stato, servizi);
  if (vista.ok()) return vista;
  return vista_liste(stato, *unita, liste);
}

}  // namespace

Esito<app::ListeFuori> lista_nome(app::Stato& stato, const sessions::Servizi& servizi,
                                  uint8_t numero, const std::string& nome) {
  // Whatever remains after trimming becomes the name, even an empty text.
  const std::string pulito = working::taglia_spazi(nome);
  return cambia_lista(stato, servizi, numero, [&](Lista& l) -> Result<void, std::string> {
    l.nome = pulito;
    return {};
  });
}

Esito<app::ListeFuori> lista_metti(app::Stato& stato, const sessions::Servizi& servizi,
                                   uint8_t numero, uint64_t indice,
                                   const std::vector<uint16_t>& slot) {
  std::vector<VoceLista> voci;
  {
    // All slots are resolved before the lists are loaded, so one bad slot fails the whole command
    // with no partial edit. The inner block ends the lock before cambia_lista starts its file
    // work.
    auto banco = stato.banco_lavoro.blocca();
    for (uint16_t s : slot) {
      auto voce = voce_dello_slot(*banco, s);
      if (!voce.ok()) return fail(voce.error());
      voci.push_back(std::move(*voce));
    }
  }
  return cambia_lista(stato, servizi, numero, [&](Lista& l) -> Result<void, std::string> {
    // The comparison comes first because the values are unsigned: an index past the end would wrap
    // to a huge number of places. With 99 positions, index 97 leaves 2, so five slots are refused
    // and the message says the last 3 would fall outside.
    const uint64_t posti =
        indice < library::kPosizioniLista ? library::kPosizioniLista - indice : 0;
    if (voci.size() > posti) {
      return fail("the list ends at " + std::to_string(library::kPosizioniLista) + ": the last " +
                  std::to_string(voci.size() - posti) + " would fall outside");
    }
    // Overwrites the positions from `indice` on; nothing is shifted, and entries after the last
    // one placed stay as they were.
    for (size_t k = 0; k < voci.size(); ++k) l.voci[indice + k] = voci[k];
    return {};
  });
}

Esito<app::ListeFuori> lista_muovi(app::Stato& stato, const sessions::Servizi& servizi,
                                   uint8_t numero, uint64_t da, uint64_t a) {
  return cambia_lista(stato, servizi, numero, [&](Lista& l) -> Result<void, std::string> {
    if (da >= library::kPosizioniLista || a >= library::kPosizioniLista) {
      return fail(std::string(kNessunaPosizione));
    }
    // An exchange, not an insertion: the positions between the two keep their entries, and an
    // empty position swaps like a filled one.
    std::swap(l.voci[da], l.voci[a]);
    return {};
  });
}

Esito<app::ListeFuori> lista_togli(app::Stato& stato, const sessions::Servizi& servizi,
                                   uint8_t numero, uint64_t indice) {
  return cambia_lista(stato, servizi, numero, [&](Lista& l) -> Result<void, std::string> {
    if (indice >= library::kPosizioniLista) return fail(std::string(kNessunaPosizione));
    // Leaves a gap; later entries do not move up.
    l.voci[indice].reset();
    return {};
  });
}

Esito<app::ListeFuori> lista_da_tag(app::Stato& stato, const sessions::Servizi& servizi,
                                    uint8_t numero, uint8_t bit) {
  if (bit >= kBitTag) return fail(std::string("that tag does not exist"));
  std::vector<VoceLista> voci;
  {
    auto banco = stato.banco_lavoro.blocca();
    for (const auto& [slot, programma] : *banco) {
      // Matches beyond the list's length are dropped without an error, in the order the bench
      // yields them.
      if (voci.size() == library::kPosizioniLista) break;
      if (!ha_nome(programma) || ((core::tags_of(programma) >> bit) & 1u) == 0) continue;
      voci.push_back(*voce_di(programma));
    }
  }
  // Stops here because the change below rewrites every position and would otherwise empty the
  // list.
  if (voci.empty()) return fail(std::string("no Program carries that tag"));
  return cambia_lista(stato, servizi, numero, [&](Lista& l) -> Result<void, std::string> {
    // Replaces the whole list: with three matches, positions 0 to 2 are filled and all the others
    // are cleared.
    for (size_t i = 0; i < l.voci.size(); ++i) {
      l.voci[i] = i < voci.size() ? std::optional<VoceLista>(voci[i]) : std::nullopt;
    }
    return {};
  });
}

Esito<app::ListeFuori> lista_aggiungi(app::Stato& stato, const sessions::Servizi& servizi,
                                      uint8_t numero, uint16_t slot) {
  // Copied out under the lock, so that the entry is built and the list changed after the bench is
  // released.
  std::optional<core::Program> programma;
  {
    auto banco = stato.banco_lavoro.blocca();
    auto it = banco->find(slot);
    if (it == banco->end()) return fail(std::string(kSlotNonLetto));
    programma = it->second;
  }
  auto voce = voce_di(*programma);
  if (!voce.ok()) return fail(voce.error());
  return cambia_lista(stato, servizi, numero, [&](Lista& l) -> Result<void, std::string> {
    // The free place is sought inside the change, on the list just loaded, so it reflects what is
    // saved now.
    auto dove = prima_libera(stato, l);
    if (!dove) {
      return fail("list " + std::to_string(numero) +
                  " is full: " + std::to_string(library::kPosizioniLista) + " slots is the limit");
    }
    l.voci[*dove] = *voce;
    return {};
  });
}

Result<std::vector<uint8_t>, std::string> liste_da_scrivere(app::Stato& stato,
                                                            const sessions::Servizi& servizi) {
  auto unita = unita_delle_liste(stato, servizi);
  if (!unita.ok()) return fail(unita.error());
  std::vector<uint8_t> fuori;
  // An empty answer therefore means either that nothing is pending or that the instrument's lists
  // were never read.
  if (liste_mai_lette(*unita)) return fuori;
  auto nostre = library::carica_liste_da(*unita, library::kFileListe);
  if (!nostre.ok()) return fail(nostre.error());
  auto strumento = library::carica_liste_da(*unita, library::kFileListeStrumento);
  if (!strumento.ok()) return fail(strumento.error());
  // Lists are paired by place in the two files, not by number, so both must keep the same order.
  // If one file holds fewer lists, the surplus of the other is not compared.
  for (size_t i = 0; i < nostre->size() && i < strumento->size(); ++i) {
    // Pending means what a write would change: judged as its plan judges.
    if (lista_cambierebbe(stato, (*nostre)[i], (*strumento)[i]))
      fuori.push_back((*nostre)[i].numero);
  }
  return fuori;
}

}  // namespace ql::setlists
