/*
 * One shared Registro holds the name and the count: prendi sets the count to 1, condividi adds
 * one, and each Tenuta takes one off through rilascia, the last of them clearing the name.
 */
#include "app/uso_strumento.h"

#include <utility>

namespace ql::app {

UsoStrumento::Tenuta::Tenuta(Tenuta&& altra) noexcept : registro_(std::move(altra.registro_)) {}

UsoStrumento::Tenuta& UsoStrumento::Tenuta::operator=(Tenuta&& altra) noexcept {
  if (this != &altra) {
    // Gives back the part held so far first; overwriting it would leave its count in place and the
    // lease taken for good.
    rilascia();
    registro_ = std::move(altra.registro_);
  }
  return *this;
}

UsoStrumento::Tenuta::~Tenuta() { rilascia(); }

void UsoStrumento::Tenuta::rilascia() {
  // A moved-from Tenuta has no record and must not count down again.
  if (!registro_) return;
  {
    std::lock_guard<std::mutex> l(registro_->mutex);
    if (--registro_->quote == 0) registro_->titolare.reset();
  }
  // Done after the lock is released, since this may destroy the record together with its mutex.
  registro_.reset();
}

Result<UsoStrumento::Tenuta, std::string> UsoStrumento::prendi(std::string operazione) {
  std::lock_guard<std::mutex> l(registro_->mutex);
  if (registro_->titolare) return fail(*registro_->titolare);
  registro_->titolare = std::move(operazione);
  registro_->quote = 1;
  return Tenuta(registro_);
}

std::optional<UsoStrumento::Tenuta> UsoStrumento::condividi() {
  std::lock_guard<std::mutex> l(registro_->mutex);
  if (!registro_->titolare) return std::nullopt;
  ++registro_->quote;
  return Tenuta(registro_);
}

std::optional<std::string> UsoStrumento::titolare() const {
  std::lock_guard<std::mutex> l(registro_->mutex);
  return registro_->titolare;
}

}  // namespace ql::app
