/*
 * Runs commands through a Smistatore without a window and records what they emit. chiama() blocks
 * until the answer is there, using a handler of its own, while avvia() keeps one handler for all
 * its calls and returns a future. A test can stop a command midway: trattieni() names an event,
 * emetti() parks the thread that emits it, attendi_trattenuto() sees it arrive and lascia() frees
 * it. One mutex guards the events, the hold and the restart count.
 */
#include "app/test/prova_comandi.h"

#include <future>

#include "app/smistatore.h"
#include "platform/shell/permessi.h"

namespace ql::app {

ApplicazioneProva::ApplicazioneProva() {
  auto c = configurazione_applicazione();
  if (c.ok()) configurazione_ = std::move(*c);
  configurazione_.testo = testo_configurazione();
}

void ApplicazioneProva::emetti(const std::string& nome, const nlohmann::ordered_json& dati) {
  std::unique_lock<std::mutex> l(mutex_);
  eventi_.emplace_back(nome, dati);
  // The event is already recorded, so a test can read it while the thread is held. quando_ runs
  // with mutex_ locked and must not call back into this object, or it would deadlock.
  if (trattieni_ != nome || (quando_ && !quando_(dati))) return;
  ++trattenuti_;
  cambiato_.notify_all();
  // Waiting releases mutex_, so other threads can still emit, and the test can call eventi() or
  // lascia().
  cambiato_.wait(l, [&] { return trattieni_ != nome; });
  --trattenuti_;
}

void ApplicazioneProva::trattieni(std::string nome,
                                  std::function<bool(const nlohmann::ordered_json&)> quando) {
  std::lock_guard<std::mutex> l(mutex_);
  trattieni_ = std::move(nome);
  quando_ = std::move(quando);
}

bool ApplicazioneProva::attendi_trattenuto(std::chrono::milliseconds limite) const {
  std::unique_lock<std::mutex> l(mutex_);
  return cambiato_.wait_for(l, limite, [&] { return trattenuti_ > 0; });
}

void ApplicazioneProva::lascia() {
  std::lock_guard<std::mutex> l(mutex_);
  trattieni_.reset();
  quando_ = nullptr;
  cambiato_.notify_all();
}

Result<void, std::string> ApplicazioneProva::riavvia() {
  std::lock_guard<std::mutex> l(mutex_);
  // Counted before the refusal, so a failed restart counts too.
  ++riavvii_;
  if (riavvio_rifiutato_) return fail(*riavvio_rifiutato_);
  return {};
}

void ApplicazioneProva::rifiuta_riavvio(std::string testo) {
  std::lock_guard<std::mutex> l(mutex_);
  riavvio_rifiutato_ = std::move(testo);
}

std::vector<std::pair<std::string, nlohmann::ordered_json>> ApplicazioneProva::eventi() const {
  std::lock_guard<std::mutex> l(mutex_);
  return eventi_;
}

int ApplicazioneProva::riavvii() const {
  std::lock_guard<std::mutex> l(mutex_);
  return riavvii_;
}

ProvaComandi::ProvaComandi() = default;

ProvaComandi::~ProvaComandi() {
  // Must come before the reset: destroying the handler waits for its commands, and one still held
  // at an event would never end.
  app_.lascia();
  smistatore_.reset();
}

Result<nlohmann::json, std::string> ProvaComandi::chiama(const std::string& nome,
                                                         std::optional<nlohmann::json> payload) {
  std::promise<Result<std::string, std::string>> promessa;
  auto futuro = promessa.get_future();
  Messaggio m{nome, std::move(payload), [&promessa](Result<std::string, std::string> r) {
                promessa.set_value(std::move(r));
              }};
  Result<std::string, std::string> testo = fail(platform::shell::testo_comando_sconosciuto(nome));
  {
    // A fresh handler per call: its destructor waits for the task to end.
    Iniettati iniettati{&stato_, &app_, &voce_, &voce_rifai_};
    Smistatore s(tabella_, iniettati);
    // A name not in the table is never answered, so the future is read only when the command was
    // taken; otherwise testo keeps the error set above. The callback refers to the local promise,
    // which outlives s and its task.
    if (s.smista_comando(std::move(m))) testo = futuro.get();
  }
  if (!testo.ok()) return fail(std::move(testo).error());
  return nlohmann::json::parse(*testo);
}

std::future<Result<nlohmann::json, std::string>> ProvaComandi::avvia(
    const std::string& nome, std::optional<nlohmann::json> payload) {
  using Risultato = Result<nlohmann::json, std::string>;
  // Shared with the callback, because an async command may answer after this function has
  // returned.
  auto promessa = std::make_shared<std::promise<Risultato>>();
  auto futuro = promessa->get_future();
  Messaggio m{nome, std::move(payload), [promessa](Result<std::string, std::string> r) {
                if (!r.ok()) {
                  promessa->set_value(fail(std::move(r).error()));
                } else {
                  promessa->set_value(nlohmann::json::parse(*r));
                }
              }};
  if (!smistatore_) smistatore_ = std::make_unique<Smistatore>(tabella_, iniettati_);
  if (!smistatore_->smista_comando(std::move(m))) {
    // Makes the future ready at once, so a caller waiting on an unknown name does not hang. A
    // promise can be set only once, so this relies on the callback not having run.
    promessa->set_value(fail(platform::shell::testo_comando_sconosciuto(nome)));
  }
  return futuro;
}

}  // namespace ql::app
