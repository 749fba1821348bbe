// The look-ups every Set List command shares: the unit whose Set Lists are
// meant, the slot where an entry's sound sits now, the name in a slot, and
// the entry a slot of the working bank makes.
//
// They read Stato and the working bank only and write nothing. Each takes
// one lock at a time and only for its own pass, so a caller asking many
// questions sees an edit of the working bank made between two of them; a
// caller must not hold banco_lavoro when calling them. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/stato.h"
#include "core/result.h"
#include "library/liste.h"
#include "sessions/servizi.h"

namespace ql::setlists {

inline constexpr std::string_view kSlotNonLetto = "that slot has not been read yet";
inline constexpr std::string_view kSlotVuoto =
    "that slot is empty: there is no sound for the list to follow";

// The unit of the board in use, found through the unit registry like every
// other unit folder, so a board joined to a unit shares that unit's lists.
// Fails with "read the instrument first, so we know which unit this is".
Result<library::Libreria, std::string> unita_delle_liste(app::Stato& stato,
                                                         const sessions::Servizi& servizi);

// True while the unit has no record of the instrument's lists (its
// metadata cannot be read); the content is not looked at.
bool liste_mai_lette(const library::Libreria& unita);

// The fingerprint an entry follows: that of the Program's sound bytes.
library::Impronta impronta_del_suono(const core::Program& p);

// A Program whose name field begins with a zero byte is an empty slot.
bool ha_nome(const core::Program& p);

// True when the Program has the entry's sound; names play no part.
bool voce_del_suono(const library::VoceLista& voce, const core::Program& p);

// The lowest working-bank slot with the entry's sound and name, else the
// lowest with its sound, else none.
std::optional<uint16_t> slot_del_suono(app::Stato& stato, const library::VoceLista& voce);

// The name in a working-bank slot; "" for an absent or unnamed slot.
std::string nome_nello_slot(app::Stato& stato, uint16_t slot);

// The entry the Program makes; kSlotVuoto for an unnamed one.
Result<library::VoceLista, std::string> voce_di(const core::Program& p);

// The entry of a working-bank slot; kSlotNonLetto when the bank has none.
// The caller holds the bank.
Result<library::VoceLista, std::string> voce_dello_slot(const app::Banco& banco, uint16_t slot);

}  // namespace ql::setlists
