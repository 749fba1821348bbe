// Export: Programs of the working bank written as Program files into a new
// folder named after the time and a label, so that no export ever lands on
// an earlier one.
//
// Writes many files, so the command runs on a worker thread, telling its
// progress (slots done of the list) through `avanza`, which may be empty;
// holds banco_lavoro only while copying it, so edits made meanwhile go on
// and the export holds the bank as it stood when it began. Each file is
// written through a temporary and a rename, so it appears whole. The
// failure texts are the user's: the bank is empty, the folder cannot be
// created, a file cannot be written (files written before stay).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/avanzamento.h"
#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "library/ambiente.h"

namespace ql::sessions {

// Writes the listed slots of `lavoro` (all of them, ascending, when the
// list is empty) into a new folder inside `dove`.
Result<app::Esportazione, std::string> esporta_banco(const library::Ambiente& ambiente,
                                                     const app::Banco& lavoro,
                                                     const std::vector<std::uint16_t>& slot,
                                                     const library::Percorso& dove,
                                                     const std::optional<std::string>& etichetta,
                                                     const app::Avanza& avanza = {});

// The command: the working bank copied under its lock, then written into
// `dove`, or the working folder's Exports folder when none is given.
Result<app::Esportazione, std::string> esporta(app::Stato& stato, const library::Ambiente& ambiente,
                                               const std::vector<std::uint16_t>& slot,
                                               const std::optional<std::string>& dove,
                                               const std::optional<std::string>& etichetta,
                                               const app::Avanza& avanza = {});

// The default destination as display text; nothing is created. Fails as
// cartella_exports when the settings could not be read.
Result<std::string, std::string> cartella_program(const library::Ambiente& ambiente);

}  // namespace ql::sessions
