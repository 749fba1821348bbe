// The difference of two banks, slot by slot: what a write from `before`
// (the instrument as last read or written) to `after` (what it is to hold)
// must do, and how long that write is expected to take.
//
// Pure functions; callable from any thread.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/result.h"

namespace ql::core {

// An ordered map from slot number to Program.
using Banco = std::map<Slot, Program>;

enum class DiffKind {
  Changed,     // the slot must be written; SlotDiff::changes says what differs
  Identical,   // in both banks, compare finds nothing
  OnlyBefore,  // only in `before`: nothing is written there
};

struct SlotDiff {
  std::string before_name;  // empty when the slot is only in `after`
  std::string after_name;   // for OnlyBefore, a copy of before_name
  Slot slot = 0;
  // Changed, in both banks, and before_name not empty: a named Program
  // would be overwritten.
  bool replaces_named = false;
  DiffKind kind = DiffKind::Identical;
  // For Changed: the flags of compare, all true for a slot only in `after`.
  // All false for the other kinds.
  Difference changes;
};

// Seconds one changed slot takes to write.
inline constexpr double kSecondsPerChangedSlot = 0.155;

// One entry per slot present in either bank, in ascending slot order; or
// SlotBeyondMemory for the lowest slot above 499 of `before`, else the
// lowest such slot only `after` holds.
Result<std::vector<SlotDiff>, SlotBeyondMemory> diff_banks(const Banco& before, const Banco& after);

// kSecondsPerChangedSlot times the number of Changed entries.
double estimated_write_seconds(std::span<const SlotDiff> diffs);

}  // namespace ql::core
