/*
 * Runs the library upkeep steps in a fixed order and turns their outcomes into standard-error
 * lines and dialogs. The steps come in as callables, so the same control flow works on the real
 * library or on substitutes. Building a dialog is kept apart from showing it: the dialog functions
 * only map an outcome to text, and the runner decides when to display it. Separately, work can be
 * run on a thread with a chosen stack size while the caller waits.
 */
#include "main/avvio.h"

#include <pthread.h>

#include "library/testo.h"
#include "platform/base/os_error.h"

namespace ql::main {

PassiManutenzione PassiManutenzione::sistema() {
  return PassiManutenzione{[] { return library::sposta_libreria_vecchia(); },
                           [] { return library::aggiorna_identita_suoni(); },
                           [] { return library::liste_seguono_il_suono(); }};
}

namespace {

using platform::shell::Dialogo;
using Identita = library::EsitoIdentita::Tipo;

constexpr const char* kNonAggiornata = "Quiverel Librarian could not update its library.";
constexpr const char* kNonToccata = "Your library has NOT been touched.";
// More damaged files than this are counted, not listed, in the dialog.
constexpr std::size_t kDanneggiatiNelDialogo = 10;

}  // namespace

std::optional<Dialogo> dialogo_spostamento(const library::EsitoSpostamento& e) {
  if (!e.fallito) return std::nullopt;
  // Standard error keeps the line as it is; the dialog has a sentence of
  // its own for the user.
  return Dialogo{Dialogo::Tipo::Avviso, "Quiverel Librarian could not move your library.",
                 e.spiegazione + "\n\n" + e.consiglio};
}

// Nothing to do gives no dialog, and errors and warnings return theirs at once. A report leaves
// the switch and needs a dialog only if it lists damaged files.
std::optional<Dialogo> dialogo_identita(const library::EsitoIdentita& e) {
  switch (e.tipo) {
    case Identita::Niente: return std::nullopt;
    case Identita::Errore:
      return Dialogo{Dialogo::Tipo::Errore, kNonAggiornata, e.testo + "\n\n" + kNonToccata};
    case Identita::Avviso:
      return Dialogo{Dialogo::Tipo::Avviso, "Quiverel Librarian cannot keep your library.",
                     e.testo + "\n\nUntil then, readings are not kept as backups."};
    case Identita::Rapporto: break;
  }
  if (e.danneggiati.empty()) return std::nullopt;
  std::string elenco;
  for (std::size_t i = 0; i < e.danneggiati.size() && i < kDanneggiatiNelDialogo; ++i) {
    const library::FileDanneggiato& d = e.danneggiati[i];
    elenco += "\n" + library::testo_percorso(d.percorso) + "\n    " + d.motivo;
  }
  // With 12 damaged files the loop lists 10 and this line adds "... and 2 more."; with exactly 10
  // it adds nothing.
  if (e.danneggiati.size() > kDanneggiatiNelDialogo) {
    elenco +=
        "\n... and " + std::to_string(e.danneggiati.size() - kDanneggiatiNelDialogo) + " more.";
  }
  std::string testo =
      "Your library was updated, but these files could not be read. They were kept as they "
      "were, and what needs them cannot be loaded:\n" +
      elenco;
  if (e.precedente) {
    testo += "\n\nThe library as it was before the update is kept in " +
             library::testo_percorso(*e.precedente) + ".";
  }
  return Dialogo{Dialogo::Tipo::Avviso, "Some files of your library could not be read.", testo};
}

bool esegui_manutenzione(const PassiManutenzione& passi, std::FILE* err,
                         const MostraDialogo& mostra) {
  // Flushes even when there is no dialog to show, and accepts an empty `mostra`, in which case the
  // outcome is only written to the stream.
  auto mostra_se = [&](const std::optional<Dialogo>& d) {
    // Standard error first: it stays readable while the dialog waits.
    std::fflush(err);
    if (d && mostra) mostra(*d);
  };
  // A failed move adds its advice and a dialog but does not stop the run: the identity update
  // below still follows.
  if (auto s = passi.sposta_libreria_vecchia()) {
    std::fprintf(err, "libreria: %s\n", s->testo.c_str());
    if (s->fallito) std::fprintf(err, "%s\n", s->consiglio.c_str());
    mostra_se(dialogo_spostamento(*s));
  }
  library::EsitoIdentita e = passi.aggiorna_identita_suoni();
  switch (e.tipo) {
    case Identita::Rapporto:
      std::fprintf(err, "library: %s\n", e.testo.c_str());
      for (const library::FileDanneggiato& d : e.danneggiati) {
        std::fprintf(err, "library: damaged: %s: %s\n", library::testo_percorso(d.percorso).c_str(),
                     d.motivo.c_str());
      }
      break;
    case Identita::Avviso: std::fprintf(err, "library: %s\n", e.testo.c_str()); break;
    case Identita::Niente: break;
    case Identita::Errore:
      // This block goes out without the "library: " prefix and carries the same three parts as the
      // dialog. It must be written before the dialog opens, and the return keeps the third step
      // from running on a library that was not updated.
      std::fprintf(err, "%s\n\n%s\n\n%s\n", kNonAggiornata, e.testo.c_str(), kNonToccata);
      mostra_se(dialogo_identita(e));
      return false;
  }
  mostra_se(dialogo_identita(e));
  // The third step has no dialog, only this line, which is written after the last flush in
  // `mostra_se` and so needs the one below.
  if (auto t = passi.liste_seguono_il_suono()) std::fprintf(err, "library: %s\n", t->c_str());
  std::fflush(err);
  return true;
}

std::string testo_avvio_fallito(const std::string& errore, bool dalle_impostazioni_aggiornamento) {
  std::string testo = "Quiverel Librarian could not start.\n\n" + errore + "\n";
  if (dalle_impostazioni_aggiornamento) {
    testo +=
        "\nIf the message mentions 'updater', it is the update settings:\n"
        "the address has to be https.\n";
  }
  return testo;
}

namespace {

// Thread entry point with the signature pthread requires; `p` points to the caller's function
// object, which is borrowed and not freed here.
void* esegui_lavoro(void* p) {
  (*static_cast<const std::function<void()>*>(p))();
  return nullptr;
}

}  // namespace

// The work returns nothing, so it must hand back results through what it captures. An exception
// must not escape it: it would end the process instead of reaching the caller.
Result<void, std::string> esegui_su_pila(std::size_t pila, const std::function<void()>& lavoro) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int e = pthread_attr_setstacksize(&attr, pila);
  pthread_t t;
  if (e == 0) {
    // pthread calls return their error code instead of setting errno, so `e` holds the first
    // failure of the two. The cast only drops const for the void pointer; the entry point restores
    // it.
    e = pthread_create(&t, &attr, esegui_lavoro,
                       const_cast<void*>(static_cast<const void*>(&lavoro)));
  }
  pthread_attr_destroy(&attr);
  if (e != 0) {
    return fail("unable to create thread with 8MiB stack: " + platform::os_error_text(e));
  }
  // `lavoro` is passed by address, so the thread must finish before this function returns and the
  // reference can expire.
  pthread_join(t, nullptr);
  return {};
}

}  // namespace ql::main
