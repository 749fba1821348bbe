// Start-up recovery after a crash (a kill, a power cut) in the middle of
// replacing the program's folder (online/pacchetto.h) or installing a pack
// (online/pacchi.h).
//
// Both put a whole folder in place in one step, so all they can leave
// behind is a folder beside it named after the process that was at work,
// with a marker no cleaned name holds (library/scrivi_atomico.h), and its
// proof beside it (library::segna):
//   .<program folder>·nuovo·<pid>        the package being unpacked, or the
//                                        old version once the two were
//                                        exchanged
//   .<pack folder>·incompleto·<pid>      the same for a pack
//   .<pack folder>·incompleto·<pid>·vecchio  a pack's earlier copy, set
//                                        aside where two names cannot be
//                                        exchanged
// Recovery removes the staging folders. A set-aside folder is put back when
// its folder is missing, and removed when its folder is there. A folder
// under such a name without its proof beside it is someone's (a user can
// name a folder anything, in Packs with the program's own rename too) and
// stays where it is; a proof whose folder is gone is cleared. Earlier
// versions named these folders "<program folder>.nuovo.<pid>",
// "<program folder>.vecchio.<pid>" (set aside) and "<pack
// folder>.incompleto.<pid>[.vecchio]", names a folder of anyone's can have:
// beside the program they are recovered only when the installation marker
// inside says they were an installed program; in `Packs`, where nothing
// inside tells, they are left alone. What a process still running left (an
// installation under way in another copy of the program) is not touched;
// the Ambiente's own pid counts as ended, since nothing of this process is
// under way at its start.
//
// Main thread, at start-up, before any command runs. Nothing here fails:
// what cannot be removed stays for the next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "library/ambiente.h"
#include "library/avanzi.h"

namespace ql::online {

using library::processo_vivo;
using library::ProcessoVivo;

// The leftovers beside the program's folder `cartella`. Answers one line per
// folder put back or removed.
std::vector<std::string> ripristina_programma(const library::Ambiente& a,
                                              const std::filesystem::path& cartella,
                                              const ProcessoVivo& vivo = processo_vivo);

// The leftovers of pack installations in the `Packs` folder.
std::vector<std::string> ripristina_pacchi(const library::Ambiente& a,
                                           const std::filesystem::path& packs,
                                           const ProcessoVivo& vivo = processo_vivo);

// Both, as the program does at its start: beside the folder of the running
// program file `programma` when that folder was installed (it holds the
// installation marker), and in the current working folder's `Packs`.
std::vector<std::string> ripristina_installazioni(const library::Ambiente& a,
                                                  const std::filesystem::path& programma,
                                                  const ProcessoVivo& vivo = processo_vivo);

}  // namespace ql::online
