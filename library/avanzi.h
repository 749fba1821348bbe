// The temporary files of whole writes (scrivi_atomico.h: nome_temporaneo)
// that earlier runs left behind when they were stopped between creating
// one and renaming it away. Nothing reads them, so without this they would
// pile up, and a run that gets the same process id every time (as in a
// container) would find every temporary name of a file taken.
//
// Removed at start-up: only a regular file under that name, whose writer
// is no longer running and which nobody has changed for kEtaAvanzo; a
// link, a folder, a named pipe, anything else, and every other name, stay.
// A pid that a running process holds is that process's, whoever it is: its
// files stay; a number at or above the system's pid limit was never a writer's,
// so such a name is the user's own and stays too. The folders are walked
// without following a link, the folder named included, and each file is
// removed by its name in the folder held open (Disco::rimuovi_nell_albero). The Ambiente's own pid
// counts as ended, since nothing of this process is under way at its start. At start-up, before
// any command runs and before the library's upkeep. Nothing here fails: what cannot be removed
// stays for the next start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "library/ambiente.h"

namespace ql::library {

// Whether a process with this id is running.
using ProcessoVivo = std::function<bool(std::int64_t pid)>;
bool processo_vivo(std::int64_t pid);

// The number every process id of this system stays below, as the system
// says it, else the kernel's own ceiling for it.
inline constexpr const char* kFilePidMassimo = "/proc/sys/kernel/pid_max";
inline constexpr std::int64_t kPidMassimoDelSistema = 4194304;
std::int64_t pid_massimo(Disco& d);

// How long a leftover stays untouched since it was last written: a write
// under way on a machine whose clock went back, or of a process that shares
// the folder from another machine, is never taken from under its writer.
inline constexpr std::int64_t kEtaAvanzo = 5 * 60;

// Removes the leftovers in `cartella` and every folder below it (links are
// not followed); answers how many were removed.
std::size_t rimuovi_temporanei(const Ambiente& a, const Percorso& cartella,
                               const ProcessoVivo& vivo = processo_vivo);

}  // namespace ql::library
