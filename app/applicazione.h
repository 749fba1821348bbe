// Applicazione: the application handle that commands receive as `app`.
// The shell implements it; ApplicazioneProva (app/test/prova_comandi.h) records
// what a command did with it. emetti() may be called from any thread; the
// shell delivers the event to the page on the main thread.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/configurazione.h"
#include "core/result.h"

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
  // Restarts the program. In the shipped shell it returns only when the
  // program could not be started again, with the system's text; the old
  // program then goes on running.
  virtual Result<void, std::string> riavvia() = 0;
};

}  // namespace ql::app
