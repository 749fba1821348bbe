// Start-up work that needs no window: the three library upkeep steps
// with their standard-error lines and their dialogs, the start failure
// texts, and the context built on a thread with an 8 MiB stack. Main
// thread, once per process.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "library/manutenzione.h"
#include "platform/shell/dialogo.h"

namespace ql::main {

inline constexpr std::size_t kPilaContesto = 8u * 1024u * 1024u;  // 8 MiB

struct PassiManutenzione {
  std::function<std::optional<library::EsitoSpostamento>()> sposta_libreria_vecchia;
  std::function<library::EsitoIdentita()> aggiorna_identita_suoni;
  std::function<std::optional<std::string>()> liste_seguono_il_suono;

  // The library's own steps on the real data folder.
  static PassiManutenzione sistema();
};

// Shows one dialog and returns when the user has closed it.
using MostraDialogo = std::function<void(const platform::shell::Dialogo&)>;

// Runs the steps in order, writing each report line to `err`. A failure of
// a step, and files the update found damaged, are also shown to the user
// through `mostra` (a desktop user never sees standard error). False when
// step 2 failed: its failure block is written and shown and step 3 has not
// run; the caller ends the process with status 1.
bool esegui_manutenzione(const PassiManutenzione& passi, std::FILE* err,
                         const MostraDialogo& mostra);

// The dialogs of the upkeep's outcomes; none when there is nothing the user
// must see.
std::optional<platform::shell::Dialogo> dialogo_spostamento(const library::EsitoSpostamento& e);
std::optional<platform::shell::Dialogo> dialogo_identita(const library::EsitoIdentita& e);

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
