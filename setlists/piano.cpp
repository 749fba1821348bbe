/*
 * Works out what writing the library's Set Lists would change on the instrument. piano_liste
 * downloads the instrument's lists, loads the library's lists and the record, and passes them one
 * number at a time to pianifica_lista, which finds each list stopped, changed or neither. Panel
 * edits are then marked on the changed lists, and the fingerprint comes last because it needs the
 * numbers of every list. lista_cambierebbe compares one list with the record without a download;
 * both resolve entries through slot_scritto.
 */
#include "setlists/piano.h"

#include <algorithm>

#include "core/program.h"
#include "core/text.h"
#include "library/testo.h"
#include "library/oggetti.h"
#include "setlists/impronta.h"
#include "setlists/ricerche.h"
#include "sessions/unita.h"
#include "working/presenza.h"

namespace ql::setlists {

// Empty and lost stay distinct: an empty position gives slot 1, so none comes back only for an
// entry whose sound no slot of the working bank holds.
std::optional<uint16_t> slot_scritto(app::Stato& stato,
                                     const std::optional<library::VoceLista>& voce) {
  if (!voce) return kPosizioneVuota;
  return slot_del_suono(stato, *voce);
}

bool lista_cambierebbe(app::Stato& stato, const library::Lista& nostra,
                       const library::Lista& registrata) {
  if (pulisci_nome_lista(nostra.nome) != pulisci_nome_lista(registrata.nome)) return true;
  for (size_t i = 0; i < nostra.voci.size(); ++i) {
    const auto& voce = nostra.voci[i];
    const auto& tenuta = registrata.voci[i];
    if (voce == tenuta) continue;
    // The record keeps entries as sounds: each side is taken to the slot
    // it stands for, as the plan takes the library's side.
    const std::optional<uint16_t> dopo = slot_scritto(stato, voce);
    // An entry of ours in no slot is a change at once. When only the recorded sound is in no slot,
    // its empty optional differs from any slot and also gives true. Two entries that differ just
    // in name are no change if both lead to, say, slot 12.
    if (!dopo || dopo != slot_scritto(stato, tenuta)) return true;
  }
  return false;
}

namespace {

// The outcome for one list: `ferma` or `cambiata` is set, never both, and neither means nothing to
// write. `numeri` is filled in each case, since the fingerprint and the check after a write read
// it.
struct EsitoLista {
  Numeri numeri{};
  std::optional<app::ListaCambiata> cambiata;
  std::optional<app::ListaFerma> ferma;
};

// A description shorter than the array leaves zeros at the end, and the surplus of a longer one is
// dropped.
Numeri numeri_di(const trivo::DescrizioneLista& d) {
  Numeri n{};
  std::copy_n(d.voci.begin(), std::min(d.voci.size(), n.size()), n.begin());
  return n;
}

// Starts from the instrument's own numbers and overwrites only what the library decides. Index 0
// is no list position and is carried over as it came; number p pairs with entry p - 1 of the
// library's lists.
EsitoLista pianifica_lista(app::Stato& stato, uint8_t numero,
                           const trivo::DescrizioneLista& sullo_strumento,
                           const library::Lista& nostra, const library::Lista& registrata) {
  EsitoLista esito;
  const Numeri prima = numeri_di(sullo_strumento);
  Numeri proiezione = prima;
  std::vector<std::string> perche;
  for (size_t p = 1; p < proiezione.size(); ++p) {
    const auto& voce = nostra.voci[p - 1];
    // A position that was empty here when the lists were last read or
    // written, and that the user left empty, keeps whatever the instrument
    // holds there (an empty slot, or what was set on its panel since).
    if (!voce && !registrata.voci[p - 1]) continue;
    if (auto slot = slot_scritto(stato, voce)) {
      proiezione[p] = *slot;
      continue;
    }
    // `voce` holds an entry here, because an empty position was given slot 1 above. The loop goes
    // on after a reason, so the user sees all the obstacles of the list at once.
    perche.push_back(library::etichetta_posizione(numero, p - 1) + " holds \xE2\x80\x9C" +
                     (voce->nome.empty() ? std::string("no name") : voce->nome) +
                     "\xE2\x80\x9D, and that sound is not in any slot of this library. Put it "
                     "back in a slot, or take that entry out.");
  }
  const std::string nome_dopo = pulisci_nome_lista(nostra.nome);
  const std::string nome_prima = pulisci_nome_lista(sullo_strumento.nome);
  if (nome_dopo.size() > kNomeMassimo) {
    perche.push_back("the name of Set List " + std::to_string(numero) + " is " +
                     std::to_string(nome_dopo.size()) +
                     " characters: " + std::to_string(kNomeMassimo) + " is the limit.");
  }
  // One reason holds back the entire list. The partly built projection is dropped for the
  // instrument's numbers, so the comparison after a write expects this list untouched.
  if (!perche.empty()) {
    esito.numeri = prima;
    esito.ferma = app::ListaFerma{numero, nome_dopo, std::move(perche)};
    return esito;
  }
  esito.numeri = proiezione;
  std::vector<app::VoceCambiata> voci;
  uint64_t svuotate = 0;
  for (size_t p = 1; p < proiezione.size(); ++p) {
    if (prima[p] == proiezione[p]) continue;
    voci.push_back(app::VoceCambiata{p, library::etichetta_posizione(numero, p - 1), prima[p],
                                     proiezione[p], nome_nello_slot(stato, prima[p]),
                                     nome_nello_slot(stato, proiezione[p])});
    if (proiezione[p] == kPosizioneVuota) ++svuotate;
  }
  if (nome_prima == nome_dopo && voci.empty()) return esito;
  esito.cambiata = app::ListaCambiata{
      numero, nome_prima, nome_dopo, nome_prima != nome_dopo, std::move(voci), svuotate, {}};
  return esito;
}

// Without a record that can be read (missing, damaged) whether the panel
// changed anything is not known, and is told as if it had: only a record
// that matches vouches for the lists.
bool toccate_dal_pannello(const library::Libreria& unita, const std::string& impronta) {
  auto testo = unita.ambiente().disco->leggi(
      library::percorso_unita(unita) / kFileImprontaStrumento, kMassimoImprontaStrumento);
  if (!testo.ok() || !library::utf8_valido(*testo)) return true;
  return core::trim_blanks(*testo) != impronta;
}

// What of a changed list the instrument changed since its lists were last
// read or written, among what the write would cover. Without the record of
// the numbers, only that the lists changed is known: the list is named.
std::vector<std::string> dal_pannello(
    const app::ListaCambiata& cambiata, const trivo::DescrizioneLista& ora,
    const std::optional<std::vector<trivo::DescrizioneLista>>& registrate) {
  const std::string lista = "L" + std::to_string(cambiata.numero);
  if (!registrate || cambiata.numero < 1 || cambiata.numero > registrate->size()) return {lista};
  const trivo::DescrizioneLista& allora = (*registrate)[cambiata.numero - 1u];
  std::vector<std::string> fuori;
  if (cambiata.nome_cambia && allora.nome != pulisci_nome_lista(ora.nome)) {
    fuori.emplace_back("name");
  }
  // Only positions the write would change are looked at, so a panel edit elsewhere in the list
  // adds no label and the result may be empty.
  for (const auto& voce : cambiata.voci) {
    const size_t p = voce.slot;
    if (p < allora.voci.size() && p < ora.voci.size() && allora.voci[p] != ora.voci[p]) {
      fuori.push_back(voce.etichetta);
    }
  }
  return fuori;
}

// The numbers are hashed beside the lists because a Program moved from slot 12 to 37 changes what
// is written while the library's entries stay the same. A comma ends each number and a newline
// each list, so 1,12 and 11,2 stay different.
std::string impronta_del_piano(const std::string& scheda, const app::PianoListe& piano,
                               const std::vector<library::Lista>& liste,
                               const std::vector<Numeri>& numeri) {
  std::string testo = piano.impronta + "\n" + library::scrivi_liste(liste);
  for (const Numeri& n : numeri) {
    for (uint16_t v : n) testo += std::to_string(v) + ",";
    testo += "\n";
  }
  return scheda + kSeparatoreScheda +
         library::impronta_esadecimale(library::impronta_di(std::string_view(testo)));
}

}  // namespace

// Only the text before the first separator is considered. A fingerprint drawn up with no board in
// use begins with the separator, so it gives an empty answer too.
std::string scheda_del_piano(std::string_view impronta_piano) {
  const std::size_t fine = impronta_piano.find(kSeparatoreScheda);
  if (fine == std::string_view::npos) return {};
  const std::string_view scheda = impronta_piano.substr(0, fine);
  return working::uid_valido(scheda) ? std::string(scheda) : std::string();
}

Result<PianoCompleto, std::string> piano_liste(app::Stato& stato, const app::Applicazione& app,
                                               const DipendenzeListe& dip) {
  const std::string scheda = sessions::uid_in_uso(stato);
  auto lettura = leggi_liste_strumento(stato, app, dip);
  if (!lettura.ok()) return fail(lettura.error());
  auto unita = unita_delle_liste(stato, dip.servizi);
  if (!unita.ok()) return fail(unita.error());
  // Lists that could not be read would plan every list of the instrument
  // cleared.
  auto caricate = library::carica_liste(*unita);
  if (!caricate.ok()) return fail(caricate.error());
  std::vector<library::Lista> liste = std::move(*caricate);
  // The record tells a position the user emptied from one that was empty.
  auto registrate = library::carica_liste_da(*unita, library::kFileListeStrumento);
  if (!registrate.ok()) return fail(registrate.error());

  if (lettura->liste.size() < core::kSetListCount) {
    return fail("the instrument's Set Lists came back as " + std::to_string(lettura->liste.size()) +
                " lists instead of " + std::to_string(core::kSetListCount) +
                ", so nothing can be planned. Read them again.");
  }

  app::PianoListe piano;
  std::vector<Numeri> numeri;
  for (unsigned n = 1; n <= core::kSetListCount; ++n) {
    const auto numero = static_cast<uint8_t>(n);
    const library::Lista* nostra = library::trova_lista(liste, numero);
    const library::Lista* registrata = library::trova_lista(*registrate, numero);
    if (nostra == nullptr || registrata == nullptr) {
      return fail(
          "Set List " + std::to_string(n) + " is missing from the library's lists (" +
          std::string(nostra == nullptr ? library::kFileListe : library::kFileListeStrumento) +
          "), so nothing can be planned.");
    }
    EsitoLista esito = pianifica_lista(stato, numero, lettura->liste[n - 1], *nostra, *registrata);
    numeri.push_back(esito.numeri);
    if (esito.ferma) {
      piano.ferme.push_back(std::move(*esito.ferma));
    } else if (esito.cambiata) {
      piano.cambi.push_back(std::move(*esito.cambiata));
    } else {
      ++piano.invariate;
    }
  }
  piano.impronta = impronta_liste(lettura->liste);
  auto ancora = unita_delle_liste(stato, dip.servizi);
  if (!ancora.ok()) return fail(ancora.error());
  piano.toccate_dal_pannello = toccate_dal_pannello(*ancora, piano.impronta);
  if (piano.toccate_dal_pannello) {
    // When the stored numbers are missing or do not match their fingerprint this is empty, and
    // each changed list is marked by its label alone, such as L3.
    const auto numeri_allora = numeri_registrati(*ancora);
    for (auto& c : piano.cambi) {
      c.dal_pannello = dal_pannello(c, lettura->liste[c.numero - 1u], numeri_allora);
    }
  }
  // Must come before the moves below, which empty the lists and numbers it reads. The work file
  // travels inside `lettura` and lasts as long as the result; a failure after the download deletes
  // it.
  piano.impronta_piano = impronta_del_piano(scheda, piano, liste, numeri);
  return PianoCompleto{std::move(piano), std::move(*lettura), std::move(numeri), std::move(liste)};
}

Result<app::PianoListe, std::string> liste_piano(app::Stato& stato, const app::Applicazione& app,
                                                 const DipendenzeListe& dip) {
  auto completo = piano_liste(stato, app, dip);
  if (!completo.ok()) return fail(completo.error());
  // Only the plan leaves. The rest of `completo`, with the owner of the work file, is destroyed on
  // return, which deletes the file.
  return std::move(completo->piano);
}

}  // namespace ql::setlists
