// A new file that appears whole or not at all, under a name nothing stood
// at: the bytes go to a temporary file beside it (the atomic writer's
// "." + name + "." + pid + ".tmp"), forced to disk, and the temporary then
// takes the first free name by a rename that never replaces anything. A
// process killed on the way leaves at most that hidden temporary, never a
// file under a name the user looks at that is not whole.
//
// Any thread; errors are the system's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "library/ambiente.h"
#include "library/disco.h"

namespace ql::library {

// The longest file name, in bytes, that the file systems the program writes
// to take.
inline constexpr std::size_t kNomeFileMassimo = 255;

// `nome` cut to at most `massimo` bytes, never inside a UTF-8 sequence.
std::string accorcia_nome(std::string_view nome, std::size_t massimo);

// The temporary file beside `bersaglio`, in the writer's own form
// (scrivi_atomico.h: nome_temporaneo), the name cut short so that the
// whole, even with the "-N" the writer adds when the name is taken, stays
// within kNomeFileMassimo.
Percorso temporaneo_accorciato(const Percorso& bersaglio, std::int64_t pid);

// Whether the name (a file name, in the folder the caller writes to) is
// already known to be taken, so that no rename is tried for it.
using NomePreso = std::function<bool(const std::string& nome)>;
// The n-th (from 1) name the file may take, inside its folder.
using NomeNuovo = std::function<std::string(unsigned n)>;

// Where scrivi_nuovo put the file: its path and the n of its name.
struct FileNuovo {
  Percorso percorso;
  unsigned n = 0;
};

// Writes `byte` whole into `cartella` under the first name among
// nome(da), nome(da + 1) ... nome(fino) that `preso` does not rule out and
// that nothing stands at when the rename comes. Every name passed over is
// told to `passato` (so a caller can remember it). With every name taken:
// EEXIST. After any failure the temporary file is gone.
RisultatoIo<FileNuovo> scrivi_nuovo(const Ambiente& a, const Percorso& cartella,
                                    const NomeNuovo& nome, unsigned da, unsigned fino,
                                    std::string_view byte, const NomePreso& preso,
                                    const std::function<void(const std::string&)>& passato);

}  // namespace ql::library
