// Process-wide bookkeeping of TRIVO runs: the stage the latest console run
// has reached (quoted when a run never comes back) and the turn that keeps
// runs one at a time, so that two runs never fight over the instrument's
// port. Both are safe on any thread; each lock is held only to copy a value.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace ql::trivo {

inline constexpr std::string_view kTappaIniziale = "not started";
inline constexpr std::string_view kTappaAvvio = "starting TRIVO";
inline constexpr std::string_view kTappaAttesaMenu = "waiting for the port menu";
inline constexpr std::string_view kTappaRisposta = "answering the port menu";
inline constexpr std::string_view kTappaAttesaFine = "waiting for TRIVO to finish";
inline constexpr std::string_view kTappaChiusura = "closing the terminal";
inline constexpr std::string_view kTappaFatto = "done";

inline constexpr std::string_view kTrivoOccupato =
    "TRIVO is busy with another task. Wait for it to finish, then try again. "
    "Nothing was sent to the instrument.";

struct Tappa {
  std::string testo;
  // Whether the latest run got as far as writing its answer to the port
  // menu: from then on the instrument may have received the request.
  bool risposta_scritta = false;
};

void imposta_tappa(std::string_view tappa);
std::string tappa_attuale();
Tappa tappa_completa();
// Called right before the menu answer is written.
void segna_risposta_scritta();

// The one TRIVO run allowed at a time. Never waits: when the answer does
// not own its lock, another run is under way and this one is refused with
// kTrivoOccupato. The runners hold the lock until their tool has been
// terminated and reaped.
std::unique_lock<std::mutex> prova_turno_trivo();

}  // namespace ql::trivo
