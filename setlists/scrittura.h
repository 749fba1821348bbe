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
inline constexpr std::string_view kPianoCambiato =
    "The Set Lists to be written changed since the plan above was drawn up: this library's lists "
    "were edited, or the Programs they follow moved. Nothing was written. Look at it again.";
// Said when the lists went to the instrument but the read-back that checks
// them failed: they were sent, not confirmed.
inline constexpr std::string_view kNonRiletti =
    "They were sent, but could not be read back to check them: ";
inline constexpr std::string_view kNonRilettiRimedio =
    "\nCheck them on the instrument, or read them again with Read.";

// `impronta` is the instrument's side of the plan the caller saw,
// `impronta_piano` the whole plan's: a new plan that differs in either is
// refused before anything is sent, and the answer names the new plan.
Result<app::ListeScritte, std::string> liste_scrivi(app::Stato& stato, const app::Applicazione& app,
                                                    const DipendenzeListe& dip,
                                                    const std::string& impronta,
                                                    const std::string& impronta_piano);

}  // namespace ql::setlists
