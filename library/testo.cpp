/*
 * Hands UTF-8 checking and repair to the core, and flattens values on a copy, byte by byte,
 * leaving the caller's text unchanged.
 */
#include "library/testo.h"

#include "core/utf8.h"

namespace ql::library {

bool utf8_valido(std::string_view testo) { return core::utf8_valid(testo); }

std::string testo_percorso(const std::filesystem::path& percorso) {
  return core::utf8_lossy(std::string_view(percorso.native()));
}

std::string senza_a_capo(std::string_view testo) {
  std::string fuori(testo);
  for (char& c : fuori) {
    if (c == '\n') c = ' ';
  }
  return fuori;
}

}  // namespace ql::library
