// Start-up work that needs no window: the three library upkeep steps
// with their standard-error lines, the start failure texts, and the context
// built on a thread with an 8 MiB stack. Main thread, once per process.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "library/manutenzione.h"

namespace ql::main {

inline constexpr std::size_t kPilaContesto = 8u * 1024u * 1024u;  // 8 MiB

struct PassiManutenzione {
  std::function<std::optional<std::string>()> sposta_libreria_vecchia;
  std::function<library::EsitoIdentita()> aggiorna_identita_suoni;
  std::function<std::optional<std::string>()> liste_seguono_il_suono;

  // The library's own steps on the real data folder.
  static PassiManutenzione sistema();
};

// Runs the steps in order, writing each report line to `err`. False when
// step 2 failed: its failure block is written and step 3 has not run; the
// caller ends the process with status 1.
bool esegui_manutenzione(const PassiManutenzione& passi, std::FILE* err);

// "Quiverel Librarian could not start." with the shell's error text; the
// hint about the update settings only when they were what stopped it, as
// for any other failure (no display, a web view that would not start) it
// would send the user the wrong way.
std::string testo_avvio_fallito(const std::string& errore, bool dalle_impostazioni_aggiornamento);

// Runs `costruisci` on a new thread with an 8 MiB stack and waits for it.
// Fails with "unable to create thread with 8MiB stack: <system error>" when
// the thread cannot be created; otherwise returns what `costruisci` gave.
template <class T>
Result<Result<T, std::string>, std::string> su_pila_grande(
    const std::function<Result<T, std::string>()>& costruisci);

// The type-erased core of su_pila_grande.
Result<void, std::string> esegui_su_pila(std::size_t pila, const std::function<void()>& lavoro);

template <class T>
Result<Result<T, std::string>, std::string> su_pila_grande(
    const std::function<Result<T, std::string>()>& costruisci) {
  std::optional<Result<T, std::string>> esito;
  auto r = esegui_su_pila(kPilaContesto, [&] { esito.emplace(costruisci()); });
  if (!r.ok()) return fail(r.error());
  return std::move(*esito);
}

}  // namespace ql::main
