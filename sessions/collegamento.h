// The link as a multi-slot session operation (reading, safety copy, write)
// takes it: opened when needed by the working model's collega_se_serve,
// then held under collegamento's lock with its input cleared. Runs on the
// worker of the command; holds no other lock of Stato.
#pragma once

#include <string>

#include "app/stato.h"
#include "core/result.h"
#include "device/link.h"
#include "sessions/servizi.h"
#include "working/presenza.h"

namespace ql::sessions {

inline constexpr std::string_view kNessunCollegamento = "no instrument open";

using CollegamentoPreso = app::Bloccato<app::Collegamento>::Guardia;

// Opens the link when needed (`se_aperto` as for collega_se_serve), locks
// collegamento and clears the link's input, so that no reply left from an
// earlier operation is taken for one of ours (a failure to clear is not
// looked at: the operation's own requests meet the same port). Fails with
// collega_se_serve's text, or kNessunCollegamento when the link was dropped
// before the lock was taken. The guard holds a link.
Result<CollegamentoPreso, std::string> prendi_collegamento(
    app::Stato& stato, const Servizi& servizi,
    working::LinkAperto se_aperto = working::LinkAperto::Tieni);

}  // namespace ql::sessions
