// ProvaComandi: calls commands by name with JSON arguments, without GTK,
// the way the page does, so a body subsystem tests its commands through the
// command layer. It owns a fresh Stato, an ApplicazioneProva that records
// events, the two menu items and a table the test fills:
//
//   ProvaComandi p;
//   working::registra_comandi(p.tabella());
//   auto r = p.chiama("rinomina", {{"slot", 1}, {"nome", "Pad"}});
//   ASSERT_TRUE(r.ok()) << r.error();    // *r is the answer as JSON
//
// chiama() waits for async commands too; avvia() returns as soon as the
// command is handed over, the way the page sends one, so a test can send a
// second command while the first still runs. ApplicazioneProva can hold a
// command at one of its events (trattieni), a known point inside its run.
// Not for production code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/applicazione.h"
#include "app/comandi.h"
#include "app/menu_voce.h"
#include "app/smistatore.h"
#include "app/stato.h"

namespace ql::app {

class ApplicazioneProva : public Applicazione {
 public:
  ApplicazioneProva();
  void emetti(const std::string& nome, const nlohmann::ordered_json& dati) override;
  std::filesystem::path cartella_risorse() const override { return risorse_; }
  std::string versione() const override { return configurazione_.versione; }
  const Configurazione& configurazione() const override { return configurazione_; }
  // Counts the restart; fails with the text given to rifiuta_riavvio.
  Result<void, std::string> riavvia() override;

  void imposta_cartella_risorse(std::filesystem::path p) { risorse_ = std::move(p); }
  Configurazione& configurazione_modificabile() { return configurazione_; }

  // Events emitted so far, in order: (name, payload).
  std::vector<std::pair<std::string, nlohmann::ordered_json>> eventi() const;
  int riavvii() const;
  // Every restart from now on fails with `testo`, as a failed exec would.
  void rifiuta_riavvio(std::string testo);

  // From now on the thread that emits event `nome` (only one whose payload
  // `quando` accepts, when given) waits inside emetti() (after the event is
  // recorded) until lascia(): the command is held there.
  void trattieni(std::string nome,
                 std::function<bool(const nlohmann::ordered_json&)> quando = nullptr);
  // Whether a thread is held, waiting at most `limite` for one to arrive.
  bool attendi_trattenuto(std::chrono::milliseconds limite) const;
  // Lets every held thread go on and holds no more.
  void lascia();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cambiato_;
  std::optional<std::string> trattieni_;
  std::function<bool(const nlohmann::ordered_json&)> quando_;
  int trattenuti_ = 0;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> eventi_;
  int riavvii_ = 0;
  std::optional<std::string> riavvio_rifiutato_;
  Configurazione configurazione_;
  std::filesystem::path risorse_;
};

class ProvaComandi {
 public:
  ProvaComandi();
  // Lets go of any command held at an event, then waits for every command
  // avvia() started.
  ~ProvaComandi();
  TabellaComandi& tabella() { return tabella_; }
  Stato& stato() { return stato_; }
  ApplicazioneProva& app() { return app_; }
  VoceMenuProva& voce_undo() { return undo_; }
  VoceMenuProva& voce_rifai() { return rifai_; }

  // The command's answer as JSON, or its error text ("Command {} not found"
  // for a name not in the table). A payload of nullopt is a byte payload.
  Result<nlohmann::json, std::string> chiama(
      const std::string& nome, std::optional<nlohmann::json> payload = nlohmann::json::object());

  // Hands the command to the handler and returns: a sync command has run
  // and answered, an async one is queued (an instrument command holding
  // the lease from here on). The answer as chiama() gives it.
  std::future<Result<nlohmann::json, std::string>> avvia(
      const std::string& nome, std::optional<nlohmann::json> payload = nlohmann::json::object());

 private:
  TabellaComandi tabella_;
  Stato stato_;
  ApplicazioneProva app_;
  VoceMenuProva undo_{"Undo", false};
  VoceMenuProva rifai_{"Redo", false};
  Bloccato<ElementoMenu*> voce_{std::in_place, &undo_};
  Bloccato<ElementoMenu*> voce_rifai_{std::in_place, &rifai_};
  Iniettati iniettati_{&stato_, &app_, &voce_, &voce_rifai_};
  // Last: its destructor waits for the commands avvia() started.
  std::unique_ptr<Smistatore> smistatore_;
};

}  // namespace ql::app
