// Smistatore: the command handler `smista_comando`. It matches a message's
// name in the table, decodes nothing itself, and runs the body: a sync
// command at once on the calling (main) thread, an async one as a task on
// its worker pool, answering from that worker when the body ends. The
// shell's responder takes care of carrying an async answer back to the main
// thread. Any number of tasks may run at once, also of the same command,
// except instrument commands: the handler takes the instrument lease for
// one of them on the calling thread, before its task is queued, and answers
// a second one at once with its refusal (app/comandi.h).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/comandi.h"

namespace ql::app {

// One command message as the shell hands it over.
struct Messaggio {
  std::string nome;
  std::optional<nlohmann::json> payload;  // nullopt: a raw byte payload
  // Answers the page exactly once: a JSON text (the promise resolves) or an
  // error text (the promise is rejected). May be called from any thread.
  std::function<void(Result<std::string, std::string>)> rispondi;
};

// Runs tasks on worker threads, starting a new worker whenever every
// existing one is busy, so a task that waits a long time (instrument, TRIVO,
// network) never holds up another. The destructor waits for running tasks.
class PoolLavoro {
 public:
  PoolLavoro() = default;
  ~PoolLavoro();
  PoolLavoro(const PoolLavoro&) = delete;
  PoolLavoro& operator=(const PoolLavoro&) = delete;

  void avvia(std::function<void()> compito);

 private:
  void lavora();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> coda_;
  std::vector<std::thread> lavoratori_;
  size_t liberi_ = 0;
  bool fine_ = false;
};

// Serialises a body's answer: compact JSON, or the writer's own error text.
Result<std::string, std::string> serializza(const Risposta& r);

class Smistatore {
 public:
  // `tabella` and `iniettati` must outlive the Smistatore. The injected
  // values are read when each message arrives, so the start-up hook may
  // fill them after the Smistatore exists.
  Smistatore(const TabellaComandi& tabella, const Iniettati& iniettati)
      : tabella_(tabella), iniettati_(iniettati) {}

  // True when the name is registered: the message is then answered (now,
  // or later from a worker). False: nothing was answered; the caller (the
  // shell) answers platform::shell::testo_comando_sconosciuto.
  bool smista_comando(Messaggio m);

 private:
  const TabellaComandi& tabella_;
  const Iniettati& iniettati_;
  PoolLavoro pool_;  // last: its destructor waits before the rest goes
};

}  // namespace ql::app
