// The three upkeep steps the start-up hook runs once, in this order, on the
// main thread before any engine state exists. None prints anything: each
// answers at most one text, which the hook writes on standard error, and
// says when it is a failure or found damage the user must be shown. Every
// failure names the file or folder it concerns and what the user can do.
// Only the second step can stop the start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "library/ambiente.h"
#include "library/migrazione.h"

namespace ql::library {

// The answer of step 1 when it did something.
struct EsitoSpostamento {
  std::string testo;      // "libreria spostata in ..." or the failure's text
  bool fallito = false;   // the library stayed where it was
  std::string consiglio;  // for a failure: what the user can do
  // For a failure: what happened, in the user's words, for the start-up
  // dialog (`testo` is the line standard error keeps).
  std::string spiegazione;
};

// 1. Moves a library left in the old location (home, "Music", "Quiverel")
// to the data folder when the data folder does not exist yet. None when
// there was nothing to move.
std::optional<EsitoSpostamento> sposta_libreria_vecchia(const Ambiente& a = Ambiente::sistema());

// The answer of step 2.
struct EsitoIdentita {
  // Avviso: the library folder could not be made ready; the start goes on.
  enum class Tipo { Rapporto, Errore, Niente, Avviso };
  Tipo tipo = Tipo::Niente;
  // Rapporto: the report line; Errore and Avviso: what failed, where, and
  // on its last line what the user can do.
  std::string testo;
  // Rapporto: the files carried over that could not be read, and where the
  // library as it was has been set aside.
  std::vector<FileDanneggiato> danneggiati;
  std::optional<Percorso> precedente;
};

// 2. Brings the data folder to the current fingerprint scheme. A data
// folder that does not exist yet, or is empty, is made at once in the
// current scheme (folder and marker), so that a library this program made
// is never taken for an old one; that is left alone while a library in the
// old location or a migrated copy waits to take its place.
EsitoIdentita aggiorna_identita_suoni(const Ambiente& a = Ambiente::sistema());

// The report line of a migration that ran.
std::string testo_rapporto(const RapportoMigrazione& r);

// 3. Converts the version-1 Set List files of every unit; none when no entry
// was met.
std::optional<std::string> liste_seguono_il_suono(const Ambiente& a = Ambiente::sistema());

}  // namespace ql::library
