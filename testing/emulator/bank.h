// The emulator's deterministic instrument memory: 500 valid Programs made
// from a seed, with varied names, voicings, arpeggiators and tags, and some
// empty slots (a valid record whose name begins with a zero byte).
// Pure; the same seed always gives the same bank.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/program.h"

namespace ql::testing {

using Record = std::array<std::uint8_t, core::kProgramSize>;

// Slot 000 is never empty; about one slot in eleven is.
std::vector<Record> make_bank(std::uint64_t seed);

// The six coefficients the emulator answers for one voice, part and index:
// values that survive the trip through f32 exactly.
std::array<float, 6> calibration_for(std::uint8_t voice, std::uint8_t part, std::uint8_t index);

}  // namespace ql::testing
