/*
 * Provides the per-target locks, the guarded store of manifest numbers and the real system's
 * Ambiente. A Guardia waits until its key is free, holds it for its lifetime and wakes the waiters
 * when it ends.
 */
#include "library/ambiente.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace ql::library {

BloccoBersagli::Guardia::Guardia(BloccoBersagli& blocco, std::string chiave)
    : blocco_(blocco), chiave_(std::move(chiave)) {
  std::unique_lock lock(blocco_.mutex_);
  blocco_.liberato_.wait(lock, [&] { return blocco_.occupati_.count(chiave_) == 0; });
  blocco_.occupati_.insert(chiave_);
}

BloccoBersagli::Guardia::~Guardia() {
  {
    std::lock_guard lock(blocco_.mutex_);
    blocco_.occupati_.erase(chiave_);
  }
  // Waiters for all keys share one condition variable; waking just one could pick a thread whose
  // key is still taken and leave the right one asleep.
  blocco_.liberato_.notify_all();
}

void MemoriaNumeri::usa(const Percorso& cartella, const std::function<void(Cartella&)>& usa) {
  std::lock_guard lock(mutex_);
  usa(cartelle_[cartella.native()]);
}

namespace {

std::int64_t orologio_di_sistema() {
  const auto dal_1970 = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(dal_1970).count();
}

Ambiente crea_sistema() {
  // Static because the Ambiente keeps only pointers to these two, which must stay valid after the
  // return.
  static DiscoReale disco;
  static BloccoBersagli blocchi;
  Ambiente a;
  a.disco = &disco;
  a.variabile = [](const char* nome) -> std::optional<std::string> {
    const char* v = std::getenv(nome);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  a.orologio = orologio_di_sistema;
  a.pid = static_cast<std::int64_t>(::getpid());
  a.avviso = [](const std::string& riga) { std::fprintf(stderr, "%s\n", riga.c_str()); };
  a.blocchi = &blocchi;
  return a;
}

}  // namespace

const Ambiente& Ambiente::sistema() {
  static const Ambiente a = crea_sistema();
  return a;
}

}  // namespace ql::library
