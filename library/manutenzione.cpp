/*
 * Brings the user's library into place and up to date at start-up. The first step renames the old
 * folder to the data folder, the second either marks a new data folder as current or hands an
 * existing one to migra_libreria, and the third converts the Set List files of the units found
 * there. The steps pass nothing to one another in memory: each looks at which folders exist on
 * disk. A migrated copy waiting beside a missing data folder holds back both the move and the
 * creation of a new folder.
 */
#include "library/manutenzione.h"

#include "library/cartella_dati.h"
#include "library/liste.h"
#include "library/oggetti.h"
#include "library/testo.h"

namespace ql::library {

namespace {

Percorso cartella_vecchia(const Ambiente& a) { return cartella_casa(a) / "Music" / "Quiverel"; }

// A data folder that is missing or empty gets the current scheme's marker
// before anything is stored in it; none when it is neither.
std::optional<EsitoIdentita> prepara_libreria_nuova(const Ambiente& a, const Percorso& dati) {
  Disco& disco = *a.disco;
  // An empty optional sends the caller on to migra_libreria. A value, whether the default Niente
  // or a warning, ends the step without a migration.
  switch (disco.tipo(dati)) {
    case Tipo::Assente:
      // The library moved here by step 1 when that works at the next start,
      // or the migrated copy installed by the migration, takes this place.
      if (disco.tipo(cartella_vecchia(a)) != Tipo::Assente) return std::nullopt;
      if (disco.tipo(cartella_accanto(dati, kSuffissoLavoro)) != Tipo::Assente) return std::nullopt;
      if (auto r = disco.crea_cartelle(dati); !r.ok()) {
        return EsitoIdentita{EsitoIdentita::Tipo::Avviso,
                             testo_cartella_non_creata(dati, r.error(), dati.parent_path()),
                             {},
                             std::nullopt};
      }
      break;
    case Tipo::Cartella: {
      auto voci = disco.elenca(dati);
      // A folder that cannot be listed is treated like one with content: writing the marker there
      // could make an old library pass for a current one.
      if (!voci.ok() || !voci->empty()) return std::nullopt;
      break;
    }
    default: return std::nullopt;
  }
  if (auto r = scrivi_schema_impronte(a, dati); !r.ok()) {
    return EsitoIdentita{EsitoIdentita::Tipo::Avviso, r.error(), {}, std::nullopt};
  }
  return EsitoIdentita{};
}

}  // namespace

std::optional<EsitoSpostamento> sposta_libreria_vecchia(const Ambiente& a) {
  Disco& disco = *a.disco;
  const Percorso dati = cartella_dati(a);
  const Percorso vecchia = cartella_vecchia(a);
  // Any existing data folder ends the step, even an empty one, so the rename below does not target
  // a place already taken.
  if (disco.tipo(dati) != Tipo::Assente) return std::nullopt;
  if (disco.tipo(vecchia) == Tipo::Assente) return std::nullopt;
  // A migrated copy waiting beside a missing data folder (a stop between
  // the migration's two renames) is the user's library: the next step
  // installs it, so nothing may take its place.
  if (disco.tipo(cartella_accanto(dati, kSuffissoLavoro)) != Tipo::Assente) return std::nullopt;
  const Percorso madre = dati.parent_path();
  // A relative path of a single component has no parent to create, so the move is not attempted.
  if (madre.empty()) return std::nullopt;
  if (auto r = disco.crea_cartelle(madre); !r.ok()) {
    // The advice concerns the folder above the one that could not be created, or that one itself
    // when it has no parent.
    return EsitoSpostamento{
        "non ho potuto creare " + testo_percorso(madre) + ": " + r.error().text(), true,
        consiglio_scrittura(r.error(), madre.has_parent_path() ? madre.parent_path() : madre),
        "Your library stayed in " + testo_percorso(vecchia) + ": the folder " +
            testo_percorso(madre) + " it is to move into could not be created (" +
            r.error().text() + "). Nothing was copied and nothing was deleted."};
  }
  // The library moves by a single rename, not file by file, which is why the failure texts can say
  // that nothing was copied or deleted.
  if (auto r = disco.rinomina(vecchia, dati); !r.ok()) {
    return EsitoSpostamento{
        "la libreria e' rimasta in " + testo_percorso(vecchia) +
            ": non sono riuscito a spostarla (" + r.error().text() +
            ").              Niente e' stato copiato e niente e' stato "
            "cancellato.",
        true,
        "You can move the folder " + testo_percorso(vecchia) + " to " + testo_percorso(dati) +
            " yourself while Quiverel Librarian is closed; it is used from "
            "the next start.",
        "Your library stayed in " + testo_percorso(vecchia) + ": it could not be moved to " +
            testo_percorso(dati) + " (" + r.error().text() +
            "). Nothing was copied and nothing was deleted."};
  }
  // The move is done; forcing the folder only hastens it to disk.
  (void)disco.forza_cartella(madre);
  return EsitoSpostamento{"libreria spostata in " + testo_percorso(dati), false, {}, {}};
}

std::string testo_rapporto(const RapportoMigrazione& r) {
  // The counts are unsigned, so a plain subtraction would wrap if there were more objects
  // afterwards. 120 before and 100 after give 20 merged; 100 before and 120 after give 0.
  const std::uint64_t fusi =
      r.oggetti_prima > r.oggetti_dopo ? r.oggetti_prima - r.oggetti_dopo : 0;
  std::string precedente = "\xE2\x80\x94";
  // The placeholder stays when no previous library is recorded or its path has no last component;
  // otherwise the folder's name is shown without its full path.
  if (r.precedente && r.precedente->has_filename()) {
    precedente = testo_percorso(r.precedente->filename());
  }
  return "identita' dei suoni aggiornata: " + std::to_string(r.unita.size()) + " unita', " +
         std::to_string(r.oggetti_prima) + " oggetti \xE2\x86\x92 " +
         std::to_string(r.oggetti_dopo) + " (" + std::to_string(fusi) + " fusi), " +
         std::to_string(r.fotografie_riscritte) + " fotografie riscritte, " +
         std::to_string(r.voci_di_lista) + " voci di lista. La precedente e' in \xC2\xAB" +
         precedente + "\xC2\xBB.";
}

EsitoIdentita aggiorna_identita_suoni(const Ambiente& a) {
  const Percorso dati = cartella_dati(a);
  if (auto nuova = prepara_libreria_nuova(a, dati)) return std::move(*nuova);
  auto esito = migra_libreria(a, dati);
  if (!esito.ok()) return EsitoIdentita{EsitoIdentita::Tipo::Errore, esito.error(), {}, {}};
  // Success without a report means the migration had nothing to tell, so the outcome is the
  // default Niente.
  if (!esito->has_value()) return EsitoIdentita{};
  RapportoMigrazione& r = **esito;
  // Braced initialisers are evaluated left to right, so the text is built from the report before
  // its list of damaged files is moved out.
  return EsitoIdentita{EsitoIdentita::Tipo::Rapporto, testo_rapporto(r), std::move(r.danneggiati),
                       r.precedente};
}

std::optional<std::string> liste_seguono_il_suono(const Ambiente& a) {
  const Percorso dati = cartella_dati(a);
  auto voci = a.disco->elenca(dati);
  // With no folder to list there are no units to convert, and the start goes on without a message.
  if (!voci.ok()) return std::nullopt;
  ConteggioListe somma;
  for (const VoceCartella& v : *voci) {
    // An "objects" folder is what marks an entry as a unit; stray files and other folders are
    // passed over.
    if (a.disco->tipo(dati / v.nome / "objects") != Tipo::Cartella) continue;
    auto libreria = Libreria::crea(dati, v.nome, a);
    if (!libreria.ok()) continue;
    const ConteggioListe c = converti_liste_al_suono(*libreria);
    somma.tradotte += c.tradotte;
    somma.lasciate += c.lasciate;
  }
  // Both totals stay at 0 once the files are version 2, so later starts print nothing. A single
  // entry left as it was is enough to produce the line.
  if (somma.tradotte == 0 && somma.lasciate == 0) return std::nullopt;
  return "Set List entries now follow the sound: " + std::to_string(somma.tradotte) +
         " translated, " + std::to_string(somma.lasciate) + " left as they were";
}

}  // namespace ql::library
