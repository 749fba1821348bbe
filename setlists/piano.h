// The Set List write plan: what writing the unit's nine lists would change
// on the instrument. Each library list is projected onto the slots of the
// working bank (an entry goes wherever its sound sits now) and compared
// with the instrument's list; a list that cannot be written is stopped,
// with its reasons, and keeps the instrument's numbers.
//
// An empty library position is written as slot 001, the value the
// instrument itself shows for a position never set.
//
// Blocks its worker while TRIVO runs; not on the main thread. banco_lavoro
// is taken once per look-up, never across lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/risposte.h"
#include "library/liste.h"
#include "setlists/strumento.h"

namespace ql::setlists {

inline constexpr uint16_t kPosizioneVuota = 1;
inline constexpr std::size_t kNomeMassimo = 16;

using Numeri = std::array<uint16_t, trivo::kVociPerLista>;

struct PianoCompleto {
  app::PianoListe piano;
  // What the instrument holds, as downloaded into `lettura.file`.
  LetturaStrumento lettura;
  // Per list 1 to 9: the instrument's own numbers for a stopped list, the
  // projection for every other.
  std::vector<Numeri> numeri;
  // The library's lists as the plan read them.
  std::vector<library::Lista> liste;
};

Result<PianoCompleto, std::string> piano_liste(app::Stato& stato, const app::Applicazione& app,
                                               const DipendenzeListe& dip);

// The plan for the page; the work file is removed.
Result<app::PianoListe, std::string> liste_piano(app::Stato& stato, const app::Applicazione& app,
                                                 const DipendenzeListe& dip);

}  // namespace ql::setlists
