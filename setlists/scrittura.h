// The Set List write: the plan is drawn up again from a fresh download and
// must be the one the caller saw; each changed list is edited in the
// downloaded file through TRIVO (each edit checked on the file), the file
// is sent, the lists are read back and compared with what was meant.
//
// Only after everything came back as planned is the record of the
// instrument's lists updated, list by list, to what the instrument is known
// to hold: a written list as written, an unchanged one as the plan found it
// in the library, a stopped one as recorded before (so it stays among the
// lists to write). Edits made to setlists.txt meanwhile are not recorded.
//
// Blocks its worker while TRIVO runs; not on the main thread.
#pragma once

#include <string>

#include "app/risposte.h"
#include "setlists/strumento.h"

namespace ql::setlists {

inline constexpr std::string_view kListeCambiate =
    "The Set Lists on this Quiverel changed since the plan above was drawn up. Nothing was "
    "written. Look at it again.";

Result<app::ListeScritte, std::string> liste_scrivi(app::Stato& stato, const app::Applicazione& app,
                                                    const DipendenzeListe& dip,
                                                    const std::string& impronta);

}  // namespace ql::setlists
