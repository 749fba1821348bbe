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
#include <optional>
#include <string>
#include <vector>

#include "app/risposte.h"
#include "library/liste.h"
#include "setlists/strumento.h"

namespace ql::setlists {

inline constexpr uint16_t kPosizioneVuota = 1;
inline constexpr std::size_t kNomeMassimo = 16;

using Numeri = std::array<uint16_t, trivo::kVociPerLista>;

// Where an entry points once written: the working-bank slot of its sound
// (slot_del_suono), kPosizioneVuota for an empty position; none while its
// sound is in no slot, which stops the list.
std::optional<uint16_t> slot_scritto(app::Stato& stato,
                                     const std::optional<library::VoceLista>& voce);

// Whether writing `nostra` over an instrument that holds `registrata` (the
// library's record of the instrument's lists) would change it, judged as
// the plan judges a list: names once cleaned, entries by where they point,
// so an entry emptied where the record holds a sound in slot 001 is no
// change. An entry whose sound is in no slot matches only the same entry.
// Takes banco_lavoro per look-up; the caller must not hold it.
bool lista_cambierebbe(app::Stato& stato, const library::Lista& nostra,
                       const library::Lista& registrata);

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

// A plan's whole fingerprint (impronta_piano) begins with the board it was
// drawn up on, then kSeparatoreScheda: a write on another board says so
// rather than that the plan changed.
inline constexpr char kSeparatoreScheda = ':';

// The board named at the start of `impronta_piano`; empty when it names
// none that can be a board serial.
std::string scheda_del_piano(std::string_view impronta_piano);

Result<PianoCompleto, std::string> piano_liste(app::Stato& stato, const app::Applicazione& app,
                                               const DipendenzeListe& dip);

// The plan for the page; the work file is removed.
Result<app::PianoListe, std::string> liste_piano(app::Stato& stato, const app::Applicazione& app,
                                                 const DipendenzeListe& dip);

}  // namespace ql::setlists
