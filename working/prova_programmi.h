// Test helper: Programs made to order, from a seed for the sound bytes.
#pragma once

#include <cstdint>
#include <string>

#include "app/stato.h"
#include "core/program.h"

namespace ql::working::prova {

inline core::Program programma(const std::string& nome, uint8_t seme = 1, uint64_t tag = 0) {
  core::Bytes b(core::kProgramSize, 0);
  for (size_t i = 8; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 7 + seme * 13) & 0xFF);
  b[core::kVoicingOffset] = seme % 4;
  b[core::kArpAOffset] = 0;
  b[core::kArpBOffset] = 1;
  const uint32_t marcatore = core::kFormatMarker;
  for (int i = 0; i < 4; ++i) b[core::kFormatMarkerOffset + i] = static_cast<uint8_t>(marcatore >> (8 * i));
  auto p = core::from_bytes(b);
  core::Program prog = *p;
  (void)core::set_name(prog, nome);
  core::set_tags(prog, tag);
  return prog;
}

// A bank with a Program named "N<slot>" (sound seeded by the slot) in each slot.
inline app::Banco banco(std::initializer_list<uint16_t> slot) {
  app::Banco b;
  for (uint16_t s : slot) b.insert_or_assign(s, programma("N" + std::to_string(s), static_cast<uint8_t>(s)));
  return b;
}

}  // namespace ql::working::prova
