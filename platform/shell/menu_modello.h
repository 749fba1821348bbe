// The menu model the engine hands the shell, and the item the engine
// changes afterwards: no GTK, so the engine builds and tests both without a
// display.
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

// A menu item whose text and enabled state change after start-up (only
// Undo and Redo do). The shell implements it over its menu widgets. Main
// thread only.
class ElementoMenu {
 public:
  virtual ~ElementoMenu() = default;
  virtual void imposta_testo(const std::string& testo) = 0;
  virtual void imposta_abilitata(bool abilitata) = 0;
};

}  // namespace ql::platform::shell
