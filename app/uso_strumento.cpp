#include "app/uso_strumento.h"

#include <utility>

namespace ql::app {

UsoStrumento::Tenuta::Tenuta(Tenuta&& altra) noexcept : uso_(std::exchange(altra.uso_, nullptr)) {}

UsoStrumento::Tenuta& UsoStrumento::Tenuta::operator=(Tenuta&& altra) noexcept {
  if (this != &altra) {
    rilascia();
    uso_ = std::exchange(altra.uso_, nullptr);
  }
  return *this;
}

UsoStrumento::Tenuta::~Tenuta() { rilascia(); }

void UsoStrumento::Tenuta::rilascia() {
  if (uso_ == nullptr) return;
  std::lock_guard<std::mutex> l(uso_->mutex_);
  if (--uso_->quote_ == 0) uso_->titolare_.reset();
  uso_ = nullptr;
}

Result<UsoStrumento::Tenuta, std::string> UsoStrumento::prendi(std::string operazione) {
  std::lock_guard<std::mutex> l(mutex_);
  if (titolare_) return fail(*titolare_);
  titolare_ = std::move(operazione);
  quote_ = 1;
  return Tenuta(this);
}

std::optional<UsoStrumento::Tenuta> UsoStrumento::condividi() {
  std::lock_guard<std::mutex> l(mutex_);
  if (!titolare_) return std::nullopt;
  ++quote_;
  return Tenuta(this);
}

std::optional<std::string> UsoStrumento::titolare() const {
  std::lock_guard<std::mutex> l(mutex_);
  return titolare_;
}

}  // namespace ql::app
