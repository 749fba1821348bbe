// The watchdog around a single TRIVO verb: the verb runs on a thread of its
// own and hands its result back over a one-shot channel; the caller waits
// at most a fixed time, so that a run that never returns still lets its
// command answer. Blocking; call it from a blocking-work thread, never the
// main thread. It touches no engine state; it only reads the runner's stage
// (tappa.h) when it gives up.
//
// The verb's thread is detached and never interrupted: after a give-up it
// runs on until the runner's own limit ends the tool, and its late result is
// dropped. Until then it keeps the TRIVO turn, so a new run is refused as
// busy instead of fighting it for the port; the job is destroyed as soon as
// it returns, before its result is handed over, so whatever it holds (a
// share of the instrument lease, trivo/per_app.h) goes back with the run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/result.h"
#include "trivo/verbi.h"

namespace ql::trivo {

inline constexpr std::chrono::milliseconds kSorveglianzaBreve{40'000};
inline constexpr std::chrono::milliseconds kSorveglianzaListe{70'000};

// "TRIVO never came back. It got as far as: <stage>. \n" and whether the
// instrument can have been reached, judged by whether the latest run had
// written its menu answer.
std::string testo_mai_tornato();
std::string testo_filo_non_avviato(const std::string& motivo);

namespace detail {
template <class R>
struct Canale {
  std::mutex lock;
  std::condition_variable cv;
  std::optional<R> valore;
  bool chiuso = false;  // the sending side is gone, with or without a value
};
}  // namespace detail

// R is a Result<..., std::string>. Answers the job's result unchanged, or
// the give-up text after `limite` or as soon as the job ends without one.
template <class R>
R con_sorveglianza(std::function<R()> lavoro, std::chrono::milliseconds limite) {
  auto canale = std::make_shared<detail::Canale<R>>();
  const auto scadenza = std::chrono::steady_clock::now() + limite;
  try {
    std::thread([canale, lavoro = std::move(lavoro)]() mutable {
      std::optional<R> risultato;
      try {
        risultato.emplace(lavoro());
      } catch (...) {
        // An abnormal end: the waiting side learns of it by the closed channel.
      }
      lavoro = nullptr;
      std::lock_guard<std::mutex> g(canale->lock);
      if (risultato) canale->valore.emplace(std::move(*risultato));
      canale->chiuso = true;
      canale->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return R(fail(testo_filo_non_avviato(e.what())));
  }
  std::unique_lock<std::mutex> g(canale->lock);
  canale->cv.wait_until(g, scadenza, [&] { return canale->chiuso; });
  if (canale->valore) return std::move(*canale->valore);
  g.unlock();
  return R(fail(testo_mai_tornato()));
}

// The four jobs: each runs its verb with the arguments moved into it.
std::function<Esito<>()> filo_cambia_programma(std::string tool, uint16_t slot,
                                               std::chrono::milliseconds limite = kLimiteVerboBreve,
                                               VersioneNota versione = std::nullopt);
std::function<Esito<std::optional<uint16_t>>()> filo_programma_attuale(
    std::string tool, std::chrono::milliseconds limite = kLimiteVerboBreve,
    VersioneNota versione = std::nullopt);
std::function<Esito<std::optional<std::string>>()> filo_versione(
    std::string tool, std::chrono::milliseconds limite = kLimiteVerboBreve,
    VersioneNota versione = std::nullopt);
std::function<Esito<std::vector<uint8_t>>()> filo_scarica_liste(
    std::string tool, std::string file, std::chrono::milliseconds limite = kLimiteScaricaListe,
    VersioneNota versione = std::nullopt);

}  // namespace ql::trivo
