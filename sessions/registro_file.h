// The unit registry on disk: `unita.txt` in the library folder, read at
// every call (nothing is cached) and replaced whole by a registration.
//
// A present file that cannot be read as a registry (not UTF-8, not a
// registry, another version's, larger than kMassimoRegistro) reads as the
// empty registry and stays where it is: only a registration, which writes a
// new file, renames it aside first ("unita.txt.unreadable-<stamp>", with a
// line on standard error), so nothing the user had is lost. A file that
// cannot be read at all (an I/O error, something else in its place) is no
// registry of known content: the callers answer the error and touch
// nothing. Any thread; the only writer
// is unita_registra on the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "library/ambiente.h"
#include "sessions/registro_unita.h"

namespace ql::sessions {

struct LetturaRegistro {
  std::vector<Unita> unita;
  // The file exists but is not a registry this version reads: why.
  std::optional<std::string> illeggibile;
  // The file could not be read at all: the system's error.
  std::optional<library::ErroreIo> errore;
};

LetturaRegistro leggi_file_registro(const library::Ambiente& ambiente,
                                    const library::Percorso& radice);

// The units of the registry; the empty list for a missing or unreadable one
// and after an I/O error.
std::vector<Unita> leggi_registro_unita(const library::Ambiente& ambiente,
                                        const library::Percorso& radice);

// Renames the unreadable `unita.txt` aside; answers where it now is, or the
// system's error text.
Result<library::Percorso, std::string> metti_da_parte_registro(const library::Ambiente& ambiente,
                                                               const library::Percorso& radice);

// The newest registry set aside as unreadable, if any.
std::optional<library::Percorso> registro_messo_da_parte(const library::Ambiente& ambiente,
                                                         const library::Percorso& radice);

// The path of `unita.txt` in the library folder `radice`.
library::Percorso percorso_registro(const library::Percorso& radice);

// The answer to a registry that could not be read at all.
std::string testo_registro_non_letto(const library::Percorso& radice,
                                     const library::ErroreIo& errore);

// Writes `units` as the new `unita.txt`, first setting an unreadable file
// aside when `lettura` found one. The error is the system's text alone.
Result<void, std::string> scrivi_registro_unita(const library::Ambiente& ambiente,
                                                const library::Percorso& radice,
                                                const LetturaRegistro& lettura,
                                                const std::vector<Unita>& units);

}  // namespace ql::sessions
