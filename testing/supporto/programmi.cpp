/*
 * Fills a record with bytes computed from a seed, stamps the format marker, parses it with
 * core::from_bytes and then sets the name and tags. Equal arguments give equal Programs, and a
 * record that does not parse aborts the test run.
 */
#include "testing/supporto/programmi.h"

#include <cstdlib>

namespace ql::prova {

namespace {

void segna_formato(core::Bytes& b) {
  const std::uint32_t marcatore = core::kFormatMarker;
  for (int k = 0; k < 4; ++k) {
    // Lowest byte first: 0x0A0B0C0D would be stored as 0D 0C 0B 0A. The stamp has to follow the
    // fill, which would overwrite it.
    b[core::kFormatMarkerOffset + k] = static_cast<std::uint8_t>(marcatore >> (8 * k));
  }
}

}  // namespace

core::Program programma(std::uint8_t seme, const std::string& nome, std::uint32_t contatore,
                        std::uint64_t tag) {
  core::Bytes b(core::kProgramSize);
  // The cast keeps the low byte: seed 2 starts 62, 69, 76, and at i = 28 the sum 258 wraps to 2.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seme * 31 + i * 7);
  segna_formato(b);
  auto p = core::from_bytes(b);
  if (!p.ok()) std::abort();
  if (!core::set_name(*p, nome).ok()) std::abort();
  core::set_save_counter(*p, contatore);
  core::set_tags(*p, tag);
  return *p;
}

core::Program programma(const std::string& nome, std::uint8_t seme, std::uint64_t tag) {
  core::Bytes b(core::kProgramSize, 0);
  for (std::size_t i = 8; i < b.size(); ++i)
    b[i] = static_cast<std::uint8_t>((i * 7 + seme * 13) & 0xFF);
  // Set after the fill and kept within 0 to 3: seed 6 gives 2.
  b[core::kVoicingOffset] = seme % 4;
  b[core::kArpAOffset] = 0;
  b[core::kArpBOffset] = 1;
  segna_formato(b);
  auto p = core::from_bytes(b);
  if (!p.ok()) std::abort();
  core::Program prog = *p;
  // Callers pass names that fit; one that does not leaves the record's own.
  (void)core::set_name(prog, nome);
  core::set_tags(prog, tag);
  return prog;
}

core::Banco banco(std::initializer_list<core::Slot> slot) {
  core::Banco b;
  for (core::Slot s : slot) {
    b.insert_or_assign(s, programma("N" + std::to_string(s), static_cast<std::uint8_t>(s)));
  }
  return b;
}

}  // namespace ql::prova
