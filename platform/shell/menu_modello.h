// The menu model the engine hands the shell: plain data, no GTK, so the
// engine builds and tests it without a display.
#pragma once

#include <string>
#include <vector>

namespace ql::platform::shell {

struct VoceModello {
  enum class Tipo { Voce, Separatore, Sottomenu };
  Tipo tipo = Tipo::Voce;
  std::string id;
  std::string testo;
  std::string acceleratore;  // "CmdOrCtrl+Shift+Z", "Enter", or empty
  bool abilitata = true;
  std::vector<VoceModello> figli;  // the entries of a submenu
};

}  // namespace ql::platform::shell
