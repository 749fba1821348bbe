// A native message dialog for what the user must see before the window is
// up: the start-up hook shows the failures and the damage that the library
// upkeep reports, which would otherwise reach standard error alone.
//
// mostra_dialogo runs on the main thread once GTK is running (inside the
// start-up hook) and returns when the user has closed the dialog, with its
// button, the Escape key or the window's close button.
#pragma once

#include <string>

namespace ql::platform::shell {

// The title every dialog of the start-up carries, by which a user (and a
// test) finds it among the windows.
inline constexpr const char* kTitoloDialogo = "Quiverel Librarian: library";

struct Dialogo {
  enum class Tipo { Avviso, Errore };
  Tipo tipo = Tipo::Avviso;
  std::string messaggio;  // one sentence, shown in bold
  std::string dettaglio;  // what happened, which path, what the user can do
};

void mostra_dialogo(const Dialogo& d);

}  // namespace ql::platform::shell
