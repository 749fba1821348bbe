// The engine's serial link as the session commands use it, beside the
// working model's collega_se_serve: finding the instrument's first port and
// storing a link opened on it. Any thread; no lock of Stato is taken here.
#pragma once

#include <string>

#include "app/stato.h"
#include "core/result.h"
#include "device/device_error.h"
#include "device/link.h"
#include "sessions/servizi.h"

namespace ql::sessions {

inline constexpr std::string_view kNessunCollegamento = "no instrument open";

// The first normal-mode port by name; "no Quiverel connected" when none.
Result<device::PortCandidate, std::string> primo_strumento(const Servizi& servizi);

// The board serial a port reports, as uid_scheda keeps it: "" when the port
// reports none or one that is not a plain name.
std::string uid_della_porta(const device::PortCandidate& porta);

// The open link, or nullptr.
device::InstrumentLink* link_di(app::Collegamento& collegamento);

// Stores a freshly opened link, closing whatever was there.
void metti_link(app::Collegamento& collegamento, device::InstrumentLink link);

}  // namespace ql::sessions
