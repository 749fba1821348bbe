/*
 * Builds file names from free text by blanking unwanted characters, trimming the ends and putting
 * the slot number in front. The folder name is only joined from its parts, not cleaned, so
 * cleaning is left to the caller.
 */
#include "sessions/nomi_esportazione.h"

#include "core/program.h"
#include "core/text.h"
#include "core/utf8.h"
#include "library/testo.h"

namespace ql::sessions {

namespace {

bool tenuto(unsigned char c) {
  if (c < 33 || c > 126) return false;
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|': return false;
    default: return true;
  }
}

}  // namespace

std::string pulisci_nome_file(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = core::next_code_point(text, pos);
    // The range test must come before the cast, which would cut U+0141 to 0x41 and let it through
    // as 'A'.
    out += c < 0x80 && tenuto(static_cast<unsigned char>(c)) ? static_cast<char>(c) : ' ';
  }
  return out;
}

std::string nome_file_sicuro(std::string_view text) {
  std::string clean = pulisci_nome_file(text);
  return std::string(core::trim_blanks(clean));
}

std::string nome_file_program(std::uint16_t slot, std::string_view program_name) {
  std::string name = nome_file_sicuro(program_name);
  if (name.empty()) return core::slot_text(slot) + std::string(kEstensioneProgram);
  return core::slot_text(slot) + "_" + name + std::string(kEstensioneProgram);
}

std::string etichetta_esportazione(const std::string* etichetta, std::size_t slot_scelti) {
  // A given label wins even when it is empty.
  if (etichetta != nullptr) return *etichetta;
  if (slot_scelti > 0) return std::to_string(slot_scelti) + " selected";
  return "all";
}

std::string nome_cartella_esportazione(std::string_view stamp, std::string_view label,
                                       unsigned counter) {
  std::string name = std::string(stamp) + " " + std::string(label);
  // Counters 0 and 1 both give the plain name.
  if (counter >= 2) name += " (" + std::to_string(counter) + ")";
  return name;
}

}  // namespace ql::sessions
