#include "library/manutenzione.h"

#include "library/cartella_dati.h"
#include "library/liste.h"
#include "library/oggetti.h"
#include "library/testo.h"

namespace ql::library {

std::optional<std::string> sposta_libreria_vecchia(const Ambiente& a) {
  Disco& disco = *a.disco;
  const Percorso dati = cartella_dati(a);
  const Percorso vecchia = cartella_casa(a) / "Music" / "Quiverel";
  if (disco.tipo(dati) != Tipo::Assente) return std::nullopt;
  if (disco.tipo(vecchia) == Tipo::Assente) return std::nullopt;
  // A migrated copy waiting beside a missing data folder (a stop between
  // the migration's two renames) is the user's library: the next step
  // installs it, so nothing may take its place.
  if (disco.tipo(cartella_accanto(dati, kSuffissoLavoro)) != Tipo::Assente) return std::nullopt;
  const Percorso madre = dati.parent_path();
  if (madre.empty()) return std::nullopt;
  if (auto r = disco.crea_cartelle(madre); !r.ok()) {
    return "non ho potuto creare " + testo_percorso(madre) + ": " + r.error().text();
  }
  if (auto r = disco.rinomina(vecchia, dati); !r.ok()) {
    return "la libreria e' rimasta in " + testo_percorso(vecchia) +
           ": non sono riuscito a spostarla (" + r.error().text() +
           ").              Niente e' stato copiato e niente e' stato cancellato.";
  }
  // The move is done; forcing the folder only hastens it to disk.
  (void)disco.forza_cartella(madre);
  return "libreria spostata in " + testo_percorso(dati);
}

std::string testo_rapporto(const RapportoMigrazione& r) {
  const std::uint64_t fusi =
      r.oggetti_prima > r.oggetti_dopo ? r.oggetti_prima - r.oggetti_dopo : 0;
  std::string precedente = "\xE2\x80\x94";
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
  auto esito = migra_libreria(a, cartella_dati(a));
  if (!esito.ok()) return EsitoIdentita{EsitoIdentita::Tipo::Errore, esito.error()};
  if (!esito->has_value()) return EsitoIdentita{EsitoIdentita::Tipo::Niente, {}};
  return EsitoIdentita{EsitoIdentita::Tipo::Rapporto, testo_rapporto(**esito)};
}

std::optional<std::string> liste_seguono_il_suono(const Ambiente& a) {
  const Percorso dati = cartella_dati(a);
  auto voci = a.disco->elenca(dati);
  if (!voci.ok()) return std::nullopt;
  ConteggioListe somma;
  for (const VoceCartella& v : *voci) {
    if (a.disco->tipo(dati / v.nome / "objects") != Tipo::Cartella) continue;
    auto libreria = Libreria::crea(dati, v.nome, a);
    if (!libreria.ok()) continue;
    const ConteggioListe c = converti_liste_al_suono(*libreria);
    somma.tradotte += c.tradotte;
    somma.lasciate += c.lasciate;
  }
  if (somma.tradotte == 0 && somma.lasciate == 0) return std::nullopt;
  return "Set List entries now follow the sound: " + std::to_string(somma.tradotte) +
         " translated, " + std::to_string(somma.lasciate) + " left as they were";
}

}  // namespace ql::library
