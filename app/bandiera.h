// BandieraAlzata: a flag of the engine raised for one run and lowered
// however the run ends, a thrown exception included. A flag left up
// (`occupato`, an installation under way) would refuse every edit, reading
// and later run until the program restarts, so no code raises or lowers
// one by hand:
//
//   auto alzata = app::BandieraAlzata::alza(stato.occupato);
//   if (!alzata) return fail(std::string(app::kOccupato));  // someone else has it
//
// Any thread; the flag's own lock is held only to look at it and change it.
#pragma once

#include <optional>
#include <utility>

#include "app/bloccato.h"

namespace ql::app {

class BandieraAlzata {
 public:
  // Raises the flag and answers the guard that lowers it; none, with the
  // flag left as it is, when it was already up.
  [[nodiscard]] static std::optional<BandieraAlzata> alza(Bloccato<bool>& bandiera) {
    auto su = bandiera.blocca();
    if (*su) return std::nullopt;
    *su = true;
    return BandieraAlzata(&bandiera);
  }

  BandieraAlzata(BandieraAlzata&& altra) noexcept
      : bandiera_(std::exchange(altra.bandiera_, nullptr)) {}
  BandieraAlzata& operator=(BandieraAlzata&&) = delete;
  BandieraAlzata(const BandieraAlzata&) = delete;
  BandieraAlzata& operator=(const BandieraAlzata&) = delete;
  ~BandieraAlzata() {
    if (bandiera_ != nullptr) *bandiera_->blocca() = false;
  }

 private:
  explicit BandieraAlzata(Bloccato<bool>* bandiera) : bandiera_(bandiera) {}
  Bloccato<bool>* bandiera_;
};

}  // namespace ql::app
