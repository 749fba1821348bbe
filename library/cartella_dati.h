// Where the library lives: the user's home folder and the per-user data
// folder, which is the library folder. Both only compute a path from the
// environment on every call: they cache nothing, create nothing and never
// fail. Any thread.
//
// unisci_nome is the one way a name that came from outside (a USB serial
// number, a name typed in the page, a unit folder name read from a file)
// becomes part of a path, so no such text can lead a write out of the
// library.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "library/ambiente.h"

namespace ql::library {

// HOME, else USERPROFILE (each only when set and valid UTF-8), else ".".
Percorso cartella_casa(const Ambiente& ambiente);
Percorso cartella_casa();

// The folder under which each program keeps its per-user data: LOCALAPPDATA
// when set and valid UTF-8; else XDG_DATA_HOME when set, valid UTF-8 and
// absolute; else ".local/share" under the home folder.
Percorso cartella_dati_utente(const Ambiente& ambiente);

// The user's data folder, then "Narv", then "Quiverel Librarian".
Percorso cartella_dati(const Ambiente& ambiente);
Percorso cartella_dati();

// `base` joined with `nome`, refusing a name that is empty, "." or "..",
// holds a path separator ("/" or "\"), or holds a control character. The
// error is a sentence for the user that names the refused text.
Result<Percorso, std::string> unisci_nome(const Percorso& base, std::string_view nome);

}  // namespace ql::library
