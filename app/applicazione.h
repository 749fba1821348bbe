// Applicazione: the application handle that commands receive as `app`.
// The shell implements it; ApplicazioneProva (app/prova_comandi.h) records
// what a command did with it. emetti() may be called from any thread; the
// shell delivers the event to the page on the main thread.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/configurazione.h"

namespace ql::app {

class Applicazione {
 public:
  virtual ~Applicazione() = default;
  // Sends event `nome` with payload `dati` to the page. Failures are dropped.
  virtual void emetti(const std::string& nome, const nlohmann::ordered_json& dati) = 0;
  // The folder the program's companions ship in (TRIVO lies in its "trivo").
  virtual std::filesystem::path cartella_risorse() const = 0;
  // The package version, "1.0.0".
  virtual std::string versione() const = 0;
  virtual const Configurazione& configurazione() const = 0;
  // Restarts the program; does not return in the shipped shell.
  virtual void riavvia() = 0;
};

}  // namespace ql::app
