#include "app/smistatore.h"

#include <exception>
#include <memory>

namespace ql::app {

PoolLavoro::~PoolLavoro() {
  {
    std::lock_guard<std::mutex> l(mutex_);
    fine_ = true;
  }
  cv_.notify_all();
  for (auto& t : lavoratori_) t.join();
}

void PoolLavoro::avvia(std::function<void()> compito) {
  std::lock_guard<std::mutex> l(mutex_);
  coda_.push_back(std::move(compito));
  if (liberi_ < coda_.size()) {
    lavoratori_.emplace_back([this] { lavora(); });
    ++liberi_;
  }
  cv_.notify_one();
}

void PoolLavoro::lavora() {
  std::unique_lock<std::mutex> l(mutex_);
  for (;;) {
    cv_.wait(l, [this] { return fine_ || !coda_.empty(); });
    if (coda_.empty()) return;  // fine_ and nothing left to run
    auto compito = std::move(coda_.front());
    coda_.pop_front();
    --liberi_;
    l.unlock();
    compito();
    l.lock();
    ++liberi_;
  }
}

Result<std::string, std::string> serializza(const Risposta& r) {
  if (!r.ok()) return fail(r.error());
  try {
    return r->dump();
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

namespace {

void esegui(const Comando& c, Messaggio& m, Iniettati iniettati) {
  Argomenti a = m.payload ? Argomenti(m.nome, std::move(*m.payload)) : Argomenti::byte(m.nome);
  Result<std::string, std::string> risposta = fail(std::string());
  // A body that throws must still answer, or the page's promise would hang.
  try {
    risposta = serializza(c.corpo(a, iniettati));
  } catch (const std::exception& e) {
    risposta = fail(std::string(e.what()));
  }
  m.rispondi(std::move(risposta));
}

}  // namespace

bool Smistatore::smista_comando(Messaggio m) {
  const Comando* c = tabella_.trova(m.nome);
  if (c == nullptr) return false;
  if (c->tipo == Tipo::Sincrono) {
    esegui(*c, m, iniettati_);
    return true;
  }
  auto messaggio = std::make_shared<Messaggio>(std::move(m));
  pool_.avvia([c, messaggio, iniettati = iniettati_] { esegui(*c, *messaggio, iniettati); });
  return true;
}

}  // namespace ql::app
