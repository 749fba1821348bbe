/*
 * Turns bank differences, journal records and save counters into the counts, slot lists and texts
 * of a write. The functions that walk a SlotDiff list share one rule: an entry is a write when its
 * kind is Changed. The two refusal texts cut their slot list through elenco_slot_testo, while
 * impronta_del_piano takes in the whole plan.
 */
#include "sessions/piano.h"

#include "library/oggetti.h"

namespace ql::sessions {

// Entries of a kind other than Identical or Changed are counted nowhere, so the totals may fall
// short of the list's length. sostituzioni and solo_metadati are parts of da_scrivere, not
// additions to it, and one slot may count in both.
ConteggiPiano conta_piano(std::span<const core::SlotDiff> diffs) {
  ConteggiPiano c;
  for (const core::SlotDiff& d : diffs) {
    if (d.kind == core::DiffKind::Identical) {
      ++c.identici;
    } else if (d.kind == core::DiffKind::Changed) {
      ++c.da_scrivere;
      if (d.replaces_named) ++c.sostituzioni;
      if (!d.changes.sound) ++c.solo_metadati;
    }
  }
  return c;
}

std::vector<Slot> slot_del_piano(std::span<const core::SlotDiff> diffs) {
  std::vector<Slot> out;
  for (const core::SlotDiff& d : diffs) {
    if (d.kind == core::DiffKind::Changed) out.push_back(d.slot);
  }
  return out;
}

std::vector<std::string> elenco_coperti(std::span<const core::SlotDiff> diffs) {
  std::vector<std::string> out;
  for (const core::SlotDiff& d : diffs) {
    if (d.kind == core::DiffKind::Changed && d.replaces_named) {
      out.push_back(core::slot_text(d.slot) + " " + d.before_name);
    }
  }
  return out;
}

// A slot read back counts as reached even though it was also sent, so that test comes first. With
// plan {1, 2, 3, 4}, riusciti {1}, saltati {2} and mandati {1, 3}: two reached, 3 in doubt, one
// not sent, and resto is {3, 4}. Slots outside a listed plan are ignored.
BilancioInterrotta conta_interrotta(const std::optional<std::set<Slot>>& piano,
                                    std::uint64_t pianificati, const std::set<Slot>& riusciti,
                                    const std::set<Slot>& saltati, const std::set<Slot>& mandati) {
  const auto riletto = [&](Slot s) { return riusciti.count(s) != 0 || saltati.count(s) != 0; };
  BilancioInterrotta out;
  if (piano) {
    out.pianificate = piano->size();
    for (Slot s : *piano) {
      if (riletto(s)) {
        ++out.raggiunte;
        continue;
      }
      if (mandati.count(s) != 0) {
        out.in_dubbio.push_back(s);
      } else {
        ++out.non_mandate;
      }
      out.resto.push_back(s);
    }
    return out;
  }
  // Without a listed plan the slots come from the journal's own lines. The union keeps a slot
  // found in both sets from counting twice.
  std::set<Slot> letti(riusciti);
  letti.insert(saltati.begin(), saltati.end());
  for (Slot s : mandati) {
    if (!riletto(s)) out.in_dubbio.push_back(s);
  }
  out.pianificate = pianificati;
  out.raggiunte = letti.size();
  const std::uint64_t fatte = out.raggiunte + out.in_dubbio.size();
  // The counts are unsigned: 3 planned against 4 accounted for must give 0, not wrap round to a
  // huge number.
  out.non_mandate = pianificati > fatte ? pianificati - fatte : 0;
  return out;
}

std::vector<Slot> slot_cambiati_da_altri(const Contatori& copia, const Contatori& ultima,
                                         const std::set<Slot>& nostri) {
  std::vector<Slot> out;
  for (const auto& [slot, contatore] : copia) {
    auto it = ultima.find(slot);
    // A slot missing from `ultima` has no counter to compare, so it can't be called changed.
    if (it == ultima.end() || it->second == contatore) continue;
    if (nostri.count(slot) != 0) continue;
    out.push_back(slot);
  }
  return out;
}

std::vector<std::string> elenco_slot_testo(std::span<const Slot> slots, std::size_t quanti) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < slots.size() && i < quanti; ++i) {
    out.push_back(core::slot_text(slots[i]));
  }
  return out;
}

std::string testo_scostamento(std::span<const Slot> slots) {
  std::string out(kScostamento);
  // The count is that of all the slots, though the list after it is cut: 14 slots give
  // "SCOSTAMENTO|14|" and twelve numbers.
  out += std::to_string(slots.size());
  out += '|';
  std::vector<std::string> shown = elenco_slot_testo(slots, kSlotMostrati);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) out += ", ";
    out += shown[i];
  }
  return out;
}

std::string impronta_del_piano(std::string_view scheda, std::int64_t dal,
                               const core::Banco& strumento, const core::Banco& voluto,
                               std::span<const Slot> piano) {
  // Each field ends where its length or its fixed size says, so that no two
  // plans give the same text.
  std::string testo = "board " + std::to_string(scheda.size()) + " ";
  testo += scheda;
  testo += "\nread " + std::to_string(dal) + "\n";
  for (const auto& [slot, p] : strumento) {
    testo += "held " + std::to_string(slot) + " ";
    testo.append(p.view().begin(), p.view().end());
  }
  testo += "\nplan " + std::to_string(piano.size()) + "\n";
  // The slots enter in the order given, so the same slots in another order give another
  // fingerprint. One that `voluto` lacks enters by its number alone.
  for (Slot s : piano) {
    testo += "send " + std::to_string(s) + " ";
    auto it = voluto.find(s);
    if (it != voluto.end()) testo.append(it->second.view().begin(), it->second.view().end());
  }
  return library::impronta_esadecimale(library::impronta_di(std::string_view(testo)));
}

std::string testo_piano_cambiato(std::span<const Slot> piano) {
  std::string ora;
  if (piano.empty()) {
    ora = "now no Program would be written";
  } else {
    ora = "now " + std::to_string(piano.size()) + (piano.size() == 1 ? " Program" : " Programs") +
          " would be written (";
    const std::vector<std::string> mostrati = elenco_slot_testo(piano, kSlotMostrati);
    for (std::size_t i = 0; i < mostrati.size(); ++i) {
      if (i > 0) ora += ", ";
      ora += mostrati[i];
    }
    // The ellipsis appears from the thirteenth slot on; the count before the bracket is still the
    // full one.
    if (piano.size() > mostrati.size()) ora += ", \u2026";
    ora += ")";
  }
  return "The changes to write changed since this sheet was drawn up: " + ora +
         ". Nothing was written. Look at it again.";
}

}  // namespace ql::sessions
