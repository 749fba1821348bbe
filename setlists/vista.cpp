/*
 * Builds the view of a unit's lists that the page shows. liste_leggi first relinks entries whose
 * sound has gone to a sound found by name, then loads the lists and hands them to vista_liste,
 * which turns lists and entries into their view forms. Slots are not read from the lists: they are
 * looked up in the working bank at each call, so the same stored list can look different after the
 * bank changes.
 */
#include "setlists/vista.h"

#include <cstdio>
#include <map>
#include <set>

#include "setlists/ricerche.h"
#include "setlists/strumento.h"

namespace ql::setlists {

namespace {

// The slot an instrument position that was never set names.
constexpr uint16_t kSlotNonImpostato = 1;
constexpr const char* kSenzaSlot = "\xE2\x80\x94";  // —

// The reconcile's look-up tables over the named Programs of the working
// bank, built at the first question only, so lists without entries never
// read the bank.
class IndiceSuoni {
 public:
  explicit IndiceSuoni(app::Stato& stato) : stato_(stato) {}

  // Only named programs are in the tables, so a sound that sits just in an unnamed slot counts as
  // absent.
  bool suono_assente(const library::Impronta& impronta) {
    costruisci();
    return suoni_.count(impronta) == 0;
  }

  std::optional<library::Impronta> suono_per_nome(const std::string& nome) {
    if (nome.empty()) return std::nullopt;
    costruisci();
    auto it = per_nome_.find(nome);
    if (it == per_nome_.end()) return std::nullopt;
    return it->second;  // nullopt when the name is ambiguous
  }

 private:
  // The tables are a snapshot: once built they do not follow the bank, so an instance should last
  // for one reading only.
  void costruisci() {
    if (costruito_) return;
    costruito_ = true;
    auto banco = stato_.banco_lavoro.blocca();
    for (const auto& [slot, programma] : *banco) {
      if (!ha_nome(programma)) continue;
      library::Impronta suono = impronta_del_suono(programma);
      suoni_.insert(suono);
      auto [it, nuovo] = per_nome_.emplace(core::name_of(programma), suono);
      // Two slots with the same name and the same sound keep the name usable. A second, different
      // sound empties the entry for good, since an empty value differs from whatever sound comes
      // next.
      if (!nuovo && it->second != suono) it->second.reset();
    }
  }

  app::Stato& stato_;
  bool costruito_ = false;
  std::set<library::Impronta> suoni_;
  std::map<std::string, std::optional<library::Impronta>> per_nome_;
};

std::string programma_dello_slot(std::optional<uint16_t> slot) {
  if (!slot) return kSenzaSlot;
  char buf[8];
  // Slot 7 gives P007. The largest 16-bit number takes five digits, which with the P and the
  // terminator fits in the buffer.
  std::snprintf(buf, sizeof buf, "P%03u", static_cast<unsigned>(*slot));
  return buf;
}

}  // namespace

// An empty position anywhere comes before one that reads as slot 1: with slot 1's sound at index 0
// and a gap at index 5, the answer is 5. The second pass may read each entry without a check,
// because the first found none empty.
std::optional<std::size_t> prima_libera(app::Stato& stato, const library::Lista& lista) {
  for (std::size_t i = 0; i < lista.voci.size(); ++i) {
    if (!lista.voci[i]) return i;
  }
  for (std::size_t i = 0; i < lista.voci.size(); ++i) {
    if (slot_del_suono(stato, *lista.voci[i]) == kSlotNonImpostato) return i;
  }
  return std::nullopt;
}

app::VoceVista vista_voce(app::Stato& stato, const library::Lista& lista, std::size_t indice,
                          const library::VoceLista& voce) {
  app::VoceVista v;
  v.slot = slot_del_suono(stato, voce);
  v.programma = programma_dello_slot(v.slot);
  v.nome = voce.nome;
  v.etichetta = library::etichetta_voce(lista, indice);
  v.orfana = !v.slot.has_value();
  return v;
}

// Empty positions stay in voci as empty values, so indexes match those of the list, while quante
// counts filled ones, orphans included. vuote gets the same length here and is filled by
// vista_liste.
app::ListaVista vista_lista(app::Stato& stato, const library::Lista& lista) {
  app::ListaVista v;
  v.numero = lista.numero;
  v.nome = lista.nome;
  v.prima_libera = prima_libera(stato, lista);
  for (std::size_t i = 0; i < lista.voci.size(); ++i) {
    if (!lista.voci[i]) {
      v.voci.emplace_back(std::nullopt);
      continue;
    }
    ++v.quante;
    v.voci.emplace_back(vista_voce(stato, lista, i, *lista.voci[i]));
  }
  v.capienza = library::kPosizioniLista;
  v.vuote.assign(lista.voci.size(), std::nullopt);
  return v;
}

app::ListeFuori vista_liste(app::Stato& stato, const library::Libreria& unita,
                            const std::vector<library::Lista>& liste) {
  app::ListeFuori fuori;
  for (const auto& lista : liste) fuori.liste.push_back(vista_lista(stato, lista));
  fuori.mai_lette = liste_mai_lette(unita);
  // A position empty here and in the record of the instrument's lists is
  // left as the instrument holds it by a write: the view says what that is.
  // Without either record the view only loses that detail.
  auto registrate = library::carica_liste_da(unita, library::kFileListeStrumento);
  auto numeri = numeri_registrati(unita);
  if (!registrate.ok() || !numeri) return fuori;
  for (size_t k = 0; k < fuori.liste.size() && k < liste.size(); ++k) {
    const library::Lista* allora = library::trova_lista(*registrate, liste[k].numero);
    if (allora == nullptr || liste[k].numero < 1 || liste[k].numero > numeri->size()) continue;
    const auto& sullo_strumento = (*numeri)[liste[k].numero - 1u].voci;
    auto& vuote = fuori.liste[k].vuote;
    // Element 0 on the instrument is not a position, hence the shift by one: with 500 in element 4
    // and index 3 empty in both lists, vuote[3] becomes 500. A position filled in the record is
    // skipped, since a write would set it to slot 1.
    for (size_t i = 0; i < vuote.size() && i + 1 < sullo_strumento.size(); ++i) {
      const uint16_t n = sullo_strumento[i + 1];
      if (!liste[k].voci[i] && !allora->voci[i] && n != kSlotNonImpostato) vuote[i] = n;
    }
  }
  return fuori;
}

Result<app::ListeFuori, std::string> liste_leggi(app::Stato& stato,
                                                 const sessions::Servizi& servizi) {
  auto unita = unita_delle_liste(stato, servizi);
  if (!unita.ok()) return fail(unita.error());
  app::ListeFuori fuori;
  {
    IndiceSuoni indice(stato);
    auto ricollegate = library::ricollega_voci(
        *unita, [&](const library::Impronta& i) { return indice.suono_assente(i); },
        [&](const std::string& nome) { return indice.suono_per_nome(nome); });
    for (const auto& r : ricollegate) {
      fuori.riparate.push_back({library::etichetta_posizione(r.numero, r.indice), r.nome});
    }
  }
  // Loaded after the relinking, so that the view shows the repaired entries.
  auto liste = library::carica_liste(*unita);
  if (!liste.ok()) return fail(liste.error());
  app::ListeFuori vista = vista_liste(stato, *unita, *liste);
  vista.riparate = std::move(fuori.riparate);
  return vista;
}

}  // namespace ql::setlists
