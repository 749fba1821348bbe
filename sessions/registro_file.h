// The unit registry on disk: `unita.txt` in the library folder, read at
// every call (nothing is cached) and replaced whole by a registration.
//
// A present file that cannot be read as a registry reads as the empty
// registry; it is renamed aside ("unita.txt.unreadable-<stamp>") with a line
// on standard error, so nothing the user had is lost, before a registration
// writes a new file, or when the unit sheet asks about a board (so that the
// page can say where it was kept). Any thread; the only writers are
// unita_stato and unita_registra on the main thread.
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
  // The file exists but is not a registry we can read.
  bool illeggibile = false;
};

LetturaRegistro leggi_file_registro(const library::Ambiente& ambiente,
                                    const library::Percorso& radice);

// The units of the registry; the empty list for a missing or unreadable one.
std::vector<Unita> leggi_registro_unita(const library::Ambiente& ambiente,
                                        const library::Percorso& radice);

// Renames the unreadable `unita.txt` aside; answers where it now is, or the
// system's error text.
Result<library::Percorso, std::string> metti_da_parte_registro(const library::Ambiente& ambiente,
                                                               const library::Percorso& radice);

// The newest registry set aside as unreadable, if any.
std::optional<library::Percorso> registro_messo_da_parte(const library::Ambiente& ambiente,
                                                         const library::Percorso& radice);

// Writes `units` as the new `unita.txt`, first setting an unreadable file
// aside when `lettura` found one. The error is the system's text alone.
Result<void, std::string> scrivi_registro_unita(const library::Ambiente& ambiente,
                                                const library::Percorso& radice,
                                                const LetturaRegistro& lettura,
                                                const std::vector<Unita>& units);

}  // namespace ql::sessions
