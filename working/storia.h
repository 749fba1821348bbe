// The undo and redo history of the working bank. Every editing command
// records one step (registra_passo) before it changes banco_lavoro; a step
// keeps the working entries of the slots the command may change, and
// applying it puts them back while giving the inverse step.
//
// Plain functions over Storia and Banco values; the caller holds the locks
// (banco_lavoro, then storia inside it). Applying a step cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/stato.h"
#include "core/result.h"

namespace ql::working {

inline constexpr std::size_t kPassiMassimi = 60;

// The step's entries: each listed slot with a copy of its working entry,
// or none when the working bank holds nothing there.
std::map<uint16_t, std::optional<core::Program>> voci_passo(std::span<const uint16_t> slot,
                                                            const app::Banco& lavoro);

// Records a step before a change: empties redo, pushes the step, drops the
// oldest beyond kPassiMassimi.
void registra_passo(app::Storia& storia, const app::Banco& lavoro, std::string descrizione,
                    std::span<const uint16_t> slot);

// Writes the step's entries into the bank (none removes the slot) and
// returns the inverse step with the same description.
app::Passo applica_passo(app::Banco& banco, app::Passo passo);

// Empties both stacks: after a reading, a loaded reading or a finished write.
void svuota_storia(app::Storia& storia);

// Undo / redo one step on the bank. Fail with "nothing to undo" /
// "nothing to redo" and change nothing when the stack is empty.
Result<void, std::string> annulla_passo(app::Storia& storia, app::Banco& lavoro);
Result<void, std::string> rifai_passo(app::Storia& storia, app::Banco& lavoro);

}  // namespace ql::working
