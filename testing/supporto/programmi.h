// Valid Programs made to order for tests, their sound bytes following a
// seed so that two seeds give two sounds. Two makers, kept apart because
// tests compare the bytes each one makes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/bank_diff.h"
#include "core/program.h"

namespace ql::prova {

// With name, save counter and tags.
core::Program programma(std::uint8_t seme, const std::string& nome = "Bass",
                        std::uint32_t contatore = 1, std::uint64_t tag = 0);

// Named first; the voicing follows the seed, the two arpeggiators differ.
core::Program programma(const std::string& nome, std::uint8_t seme = 1, std::uint64_t tag = 0);

// A bank with a Program named "N<slot>" (sound seeded by the slot) in each slot.
core::Banco banco(std::initializer_list<core::Slot> slot);

}  // namespace ql::prova
