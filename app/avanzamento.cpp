/*
 * Thins a job's step counts into events by comparing whole percentages.
 */
#include "app/avanzamento.h"

#include <memory>

#include "app/risposte.h"

namespace ql::app {

Avanza avanzamento_di(Applicazione& app, std::string fase) {
  // The last hundredth sent, per job; none yet.
  auto ultimo = std::make_shared<std::int64_t>(-1);
  return [&app, fase = std::move(fase), ultimo](std::uint32_t fatte, std::uint32_t totali) {
    const std::int64_t centesimo =
        totali == 0 ? 100 : static_cast<std::int64_t>(std::uint64_t{fatte} * 100 / totali);
    // With 3000 steps, 30 through 59 all give 1, so 31 through 59 send nothing.
    if (centesimo == *ultimo && fatte != totali) return;
    *ultimo = centesimo;
    app.emetti("avanzamento", Json(Avanzamento{fatte, totali, fase}));
  };
}

}  // namespace ql::app
