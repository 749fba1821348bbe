// The three upkeep steps the start-up hook runs once, in this order, on the
// main thread before any engine state exists. None prints anything: each
// answers at most one text, which the hook writes on standard error. Only
// the second can stop the start.
#pragma once

#include <optional>
#include <string>

#include "library/ambiente.h"
#include "library/migrazione.h"

namespace ql::library {

// 1. Moves a library left in the old location (home, "Music", "Quiverel")
// to the data folder when the data folder does not exist yet. Answers
// "libreria spostata in ..." or the text of a failure; none when there was
// nothing to move.
std::optional<std::string> sposta_libreria_vecchia(const Ambiente& a = Ambiente::sistema());

// The answer of step 2.
struct EsitoIdentita {
  enum class Tipo { Rapporto, Errore, Niente };
  Tipo tipo = Tipo::Niente;
  std::string testo;  // Rapporto: the report line; Errore: the error text
};

// 2. Brings the data folder to the current fingerprint scheme.
EsitoIdentita aggiorna_identita_suoni(const Ambiente& a = Ambiente::sistema());

// The report line of a migration that ran.
std::string testo_rapporto(const RapportoMigrazione& r);

// 3. Converts the version-1 Set List files of every unit; none when no entry
// was met.
std::optional<std::string> liste_seguono_il_suono(const Ambiente& a = Ambiente::sistema());

}  // namespace ql::library
