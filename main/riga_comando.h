// The program's command line. Started without options it opens its window;
// `--help`/`-h` and `--version` answer on standard output and end the
// process before any window, thread or library work; anything else is
// refused with status 2, so a mistyped option never opens a window that
// silently ignored it. Main thread, once per process.
#pragma once

#include <string>
#include <vector>

#include "app/configurazione.h"
#include "library/ambiente.h"

namespace ql::main {

inline constexpr int kUscitaUsoSbagliato = 2;

struct RigaComando {
  enum class Richiesta { Finestra, Aiuto, Versione, Sbagliata };
  Richiesta richiesta = Richiesta::Finestra;
  bool automazione = false;  // `--automation`: WebKitWebDriver may drive the window
  std::string errore;        // with Sbagliata: the sentence for standard error
};

// Reads the arguments after the program's name. The first help or version
// option decides; an unknown one is refused even after them.
RigaComando leggi_riga_comando(const std::vector<std::string>& argomenti);

// The web view's own data (local storage, cache) under the user's data
// folder, apart from the library.
library::Percorso cartella_dati_web(const library::Ambiente& a, const std::string& identificatore);

// The usage line, the options, the folders where this user's data is kept
// (as they resolve in `a`) and the version.
std::string testo_aiuto(const app::Configurazione& c, const library::Ambiente& a);

std::string testo_versione(const app::Configurazione& c);

}  // namespace ql::main
