// VoceMenu: one item of the native menu whose text and enabled state change
// after start-up (only Undo and Redo do). The shell implements it over its
// menu widgets; tests use VoceMenuProva. Called on the main thread only.
#pragma once

#include <string>

namespace ql::app {

class VoceMenu {
 public:
  virtual ~VoceMenu() = default;
  virtual void imposta_testo(const std::string& testo) = 0;
  virtual void imposta_abilitata(bool abilitata) = 0;
};

// Records what was set; a plain value holder for tests and for the state
// before the window exists.
class VoceMenuProva : public VoceMenu {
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
