#include "app/smistatore.h"

#include <exception>
#include <memory>
#include <optional>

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

using Tenuta = std::optional<UsoStrumento::Tenuta>;

// Runs the body and answers. The instrument lease goes back before the
// answer does: a page that starts its next instrument command on the
// answer must find the instrument free.
void esegui(const Comando& c, Messaggio& m, Iniettati iniettati, Tenuta tenuta) {
  Argomenti a = m.payload ? Argomenti(m.nome, std::move(*m.payload)) : Argomenti::byte(m.nome);
  Result<std::string, std::string> risposta = fail(std::string());
  // A body that throws must still answer, or the page's promise would hang.
  try {
    risposta = serializza(c.corpo(a, iniettati));
  } catch (const std::exception& e) {
    risposta = fail(std::string(e.what()));
  }
  tenuta.reset();
  m.rispondi(std::move(risposta));
}

}  // namespace

bool Smistatore::smista_comando(Messaggio m) {
  const Comando* c = tabella_.trova(m.nome);
  if (c == nullptr) return false;
  // Taken here, on the caller's thread, before any worker starts: of two
  // instrument commands sent one after the other, the first has the
  // instrument and the second is refused now, without waiting.
  Tenuta tenuta;
  if (c->strumento) {
    auto presa = iniettati_.stato->uso_strumento.prendi(c->nome);
    if (!presa.ok()) {
      m.rispondi(fail(c->rifiuto ? c->rifiuto(presa.error()) : std::string(kOccupato)));
      return true;
    }
    tenuta.emplace(std::move(*presa));
  }
  if (c->tipo == Tipo::Sincrono) {
    esegui(*c, m, iniettati_, std::move(tenuta));
    return true;
  }
  auto messaggio = std::make_shared<Messaggio>(std::move(m));
  auto tenuta_condivisa = std::make_shared<Tenuta>(std::move(tenuta));
  pool_.avvia([c, messaggio, tenuta_condivisa, iniettati = iniettati_] {
    esegui(*c, *messaggio, iniettati, std::move(*tenuta_condivisa));
  });
  return true;
}

}  // namespace ql::app
