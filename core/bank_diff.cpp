/*
 * Compares two banks slot by slot and prices the write that turns one into the other. diff_banks
 * walks `before` first, then adds the slots that only `after` holds; estimated_write_seconds
 * counts the Changed entries in such a result. Neither keeps state between calls.
 */
#include "core/bank_diff.h"

#include <algorithm>

namespace ql::core {

Result<std::vector<SlotDiff>, SlotBeyondMemory> diff_banks(const Banco& before,
                                                           const Banco& after) {
  std::vector<SlotDiff> out;
  for (const auto& [slot, b] : before) {
    if (slot > kMaxSlot) return fail(SlotBeyondMemory{slot, kMaxSlot});
    SlotDiff d;
    d.slot = slot;
    d.before_name = name_of(b);
    const auto it = after.find(slot);
    if (it == after.end()) {
      d.kind = DiffKind::OnlyBefore;
      d.after_name = d.before_name;
    } else {
      d.after_name = name_of(it->second);
      const Difference diff = compare(b, it->second);
      if (diff.any()) {
        d.kind = DiffKind::Changed;
        d.changes = diff;
        d.replaces_named = !d.before_name.empty();
      } else {
        d.kind = DiffKind::Identical;
      }
    }
    out.push_back(std::move(d));
  }
  for (const auto& [slot, a] : after) {
    // Slots in both banks got their entry above; a second one would break the rule of one entry
    // per slot.
    if (before.count(slot) != 0) continue;
    if (slot > kMaxSlot) return fail(SlotBeyondMemory{slot, kMaxSlot});
    SlotDiff d;
    d.slot = slot;
    d.after_name = name_of(a);
    d.kind = DiffKind::Changed;
    d.changes = Difference{true, true, true};
    out.push_back(std::move(d));
  }
  // Slots only in `after` were appended last: banks {1, 3} and {2, 3} give 1, 3, 2 up to here.
  std::sort(out.begin(), out.end(),
            [](const SlotDiff& x, const SlotDiff& y) { return x.slot < y.slot; });
  return out;
}

double estimated_write_seconds(std::span<const SlotDiff> diffs) {
  const auto changed = std::count_if(diffs.begin(), diffs.end(),
                                     [](const SlotDiff& d) { return d.kind == DiffKind::Changed; });
  // Three Changed entries among ten give 3 * 0.155 = 0.465 s.
  return static_cast<double>(changed) * kSecondsPerChangedSlot;
}

}  // namespace ql::core
