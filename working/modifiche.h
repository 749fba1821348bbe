// The editing commands of the working bank as plain functions: moving,
// swapping, placing and inserting Programs, renaming, tagging and
// discarding. Each one makes every refusal first, then records exactly one
// undo step listing every slot it may change, then changes `lavoro`.
// A refusal is the text the user sees; nothing has changed then.
//
// The caller holds the locks: banco_strumento, banco_lavoro, then storia
// (the order of Stato). `cartella` is a copy of the open-folder Programs
// taken earlier under cartella_aperta's own lock. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"

namespace ql::working {

// The refusal of every change that needs a reading first.
inline constexpr std::string_view kLeggiPrima = "read the instrument first";

// A slot is free when the working bank holds no entry for it or the
// entry's name field begins with a zero byte.
bool slot_libero(const app::Banco& lavoro, uint32_t slot);

// The free slots from `da` to `a` (inclusive, ascending), at most `quanti`.
std::vector<uint16_t> slot_liberi(const app::Banco& lavoro, uint32_t da, uint32_t a, size_t quanti);

// The Program a slot holds now: the working entry, else the instrument's.
std::optional<core::Program> programma_dello_slot(const app::Banco& strumento,
                                                  const app::Banco& lavoro, uint16_t slot);

// Moves one Program from `da` to `a`: swapped with `a`, or taken out and
// inserted so that the Programs in between shift by one. `da` == `a` is
// accepted and records no step.
Esito<> sposta(app::Banco& lavoro, app::Storia& storia, uint16_t da, uint16_t a, bool inserisci);

// Moves several Programs so that they land, in ascending source order, on
// `a`, `a` + 1, ...; the Programs they displace take the freed slots.
Esito<> sposta_molti(app::Banco& lavoro, app::Storia& storia, std::vector<uint16_t> da, uint16_t a);

// Places folder Programs on `destinazione` onwards, replacing what is there.
Esito<> metti(const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia,
              const app::Banco& cartella, uint16_t destinazione, uint16_t sorgente);
Esito<> metti_molti(app::Banco& lavoro, app::Storia& storia, const app::Banco& cartella,
                    uint16_t destinazione, const std::vector<uint16_t>& sorgenti);

// Inserts folder Programs at `destinazione`, pushing the occupied slots
// below down into free slots; refuses when a Program would be pushed out.
Esito<> inserisci(app::Banco& lavoro, app::Storia& storia, const app::Banco& cartella,
                  uint16_t destinazione, uint16_t sorgente);
Esito<> inserisci_molti(app::Banco& lavoro, app::Storia& storia, const app::Banco& cartella,
                        uint16_t destinazione, const std::vector<uint16_t>& sorgenti);

// How many Programs change number if `quanti` (0 counts as 1) are inserted.
Result<uint16_t, std::string> quanto_scorre(const app::Banco& lavoro, uint16_t destinazione,
                                            uint16_t quanti);

Esito<> rinomina(const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia,
                 uint16_t slot, const std::string& nome);
Esito<> imposta_tag(const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia,
                    uint16_t slot, uint8_t bit, bool acceso);

// Throws pending changes away: of one slot, or (no slot) of every slot.
// Never refuses.
void scarta(const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia,
            std::optional<uint16_t> slot);

// What the next write would do, and the next undo and redo steps.
// Refuses with "read the instrument first" while nothing has been read.
Result<app::Bilancio, std::string> bilancio(const app::Banco& strumento, const app::Banco& lavoro,
                                            const app::Storia& storia);

// The tag vocabulary with its English labels, in table order.
std::vector<app::Tag> tassonomia();
// The English label of a tag id; the id itself for an unknown one.
std::string etichetta_tag(std::string_view id);

}  // namespace ql::working
