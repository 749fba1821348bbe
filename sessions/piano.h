// The arithmetic of a write: which slots a plan sends, what the plan sheet
// counts, how an unfinished journal is summed up, which slots someone else
// changed on the instrument, the machine-readable refusal text, and the
// fingerprint of a plan. Pure functions over banks, differences and save
// counters; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bank_diff.h"

namespace ql::sessions {

using core::Slot;

// The changed-by-others refusal lists at most this many slots.
inline constexpr std::size_t kSlotMostrati = 12;
inline constexpr std::string_view kScostamento = "SCOSTAMENTO|";

struct ConteggiPiano {
  std::uint64_t da_scrivere = 0;
  std::uint64_t sostituzioni = 0;
  std::uint64_t solo_metadati = 0;
  std::uint64_t identici = 0;
};

ConteggiPiano conta_piano(std::span<const core::SlotDiff> diffs);

// The slots of the Changed entries, in list order.
std::vector<Slot> slot_del_piano(std::span<const core::SlotDiff> diffs);

// "{:03} {}" with the instrument's name for each Changed entry that
// overwrites a named Program, in slot order.
std::vector<std::string> elenco_coperti(std::span<const core::SlotDiff> diffs);

// Where a write cut short stopped, in the three counts every line about
// it uses: reached (read back: "ok" or "skip"), in doubt (sent, never read
// back), not sent (the rest of its plan). With the plan listed the three add
// up to it.
struct BilancioInterrotta {
  std::uint64_t pianificate = 0;
  std::uint64_t raggiunte = 0;
  std::vector<Slot> in_dubbio;
  std::uint64_t non_mandate = 0;
  // The slots it had still to do, in doubt or never sent; empty when the
  // journal does not list its plan.
  std::vector<Slot> resto;
};

// `piano`: the slots the journal lists, none for a journal that gives only
// their number, `pianificati`; `mandati`: the slots its "sent" lines name.
BilancioInterrotta conta_interrotta(const std::optional<std::set<Slot>>& piano,
                                    std::uint64_t pianificati, const std::set<Slot>& riusciti,
                                    const std::set<Slot>& saltati, const std::set<Slot>& mandati);

// Save counter per slot, as a snapshot records them.
using Contatori = std::map<Slot, std::uint32_t>;

// Slots of `copia` (ascending) whose counter differs from the one `ultima`
// records, leaving out slots `ultima` lacks and slots in `nostri`.
std::vector<Slot> slot_cambiati_da_altri(const Contatori& copia, const Contatori& ultima,
                                         const std::set<Slot>& nostri);

// The first `quanti` slots as three-digit texts.
std::vector<std::string> elenco_slot_testo(std::span<const Slot> slots, std::size_t quanti);

// "SCOSTAMENTO|{count}|{first 12 joined by ", "}"
std::string testo_scostamento(std::span<const Slot> slots);

// The fingerprint of a write plan, 64 hexadecimal digits: the board and the
// reading the rows rest on (`scheda`, `dal`, and the instrument bank as the
// rows show it, save counters included), and every slot of `piano` with
// the bytes of `voluto` that would be sent there. A new reading, a write,
// or any change to what would be sent gives another one.
std::string impronta_del_piano(std::string_view scheda, std::int64_t dal,
                               const core::Banco& strumento, const core::Banco& voluto,
                               std::span<const Slot> piano);

// The refusal of a write whose plan is no longer the one its sheet showed,
// naming the plan as it is now.
std::string testo_piano_cambiato(std::span<const Slot> piano);

}  // namespace ql::sessions
