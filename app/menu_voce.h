// VoceMenuProva: a menu item that only records what was set, for tests and
// for the state before the window exists. Main thread only.
#pragma once

#include <string>

#include "platform/shell/menu_modello.h"

namespace ql::app {

using platform::shell::ElementoMenu;

class VoceMenuProva : public ElementoMenu {
 public:
  VoceMenuProva(std::string testo, bool abilitata)
      : testo_(std::move(testo)), abilitata_(abilitata) {}
  void imposta_testo(const std::string& testo) override { testo_ = testo; }
  void imposta_abilitata(bool abilitata) override { abilitata_ = abilitata; }
  const std::string& testo() const { return testo_; }
  bool abilitata() const { return abilitata_; }

 private:
  std::string testo_;
  bool abilitata_;
};

}  // namespace ql::app
