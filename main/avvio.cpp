#include "main/avvio.h"

#include <pthread.h>

#include "platform/base/os_error.h"

namespace ql::main {

PassiManutenzione PassiManutenzione::sistema() {
  return PassiManutenzione{[] { return library::sposta_libreria_vecchia(); },
                           [] { return library::aggiorna_identita_suoni(); },
                           [] { return library::liste_seguono_il_suono(); }};
}

bool esegui_manutenzione(const PassiManutenzione& passi, std::FILE* err) {
  if (auto t = passi.sposta_libreria_vecchia()) std::fprintf(err, "libreria: %s\n", t->c_str());
  library::EsitoIdentita e = passi.aggiorna_identita_suoni();
  switch (e.tipo) {
    case library::EsitoIdentita::Tipo::Rapporto:
      std::fprintf(err, "library: %s\n", e.testo.c_str());
      break;
    case library::EsitoIdentita::Tipo::Niente: break;
    case library::EsitoIdentita::Tipo::Errore:
      std::fprintf(err,
                   "Quiverel Librarian could not update its library.\n\n%s\n\n"
                   "Your library has NOT been touched.\n",
                   e.testo.c_str());
      std::fflush(err);
      return false;
  }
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

void* esegui_lavoro(void* p) {
  (*static_cast<const std::function<void()>*>(p))();
  return nullptr;
}

}  // namespace

Result<void, std::string> esegui_su_pila(std::size_t pila, const std::function<void()>& lavoro) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int e = pthread_attr_setstacksize(&attr, pila);
  pthread_t t;
  if (e == 0) {
    e = pthread_create(&t, &attr, esegui_lavoro,
                       const_cast<void*>(static_cast<const void*>(&lavoro)));
  }
  pthread_attr_destroy(&attr);
  if (e != 0) {
    return fail("unable to create thread with 8MiB stack: " + platform::os_error_text(e));
  }
  pthread_join(t, nullptr);
  return {};
}

}  // namespace ql::main
