/*
 * Trims by decoding to code points and re-encoding the kept range; lower-cases through GLib on
 * repaired UTF-8.
 */
#include "working/testo.h"

#include <glib.h>

#include <memory>

#include "core/utf8.h"

namespace ql::working {

namespace {

bool spazio_bianco(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string taglia_spazi(std::string_view testo) {
  std::u32string c = core::code_points(testo);
  size_t inizio = 0;
  // Exclusive end: for all-blank input inizio reaches it and the result is empty.
  size_t fine = c.size();
  while (inizio < fine && spazio_bianco(c[inizio])) ++inizio;
  while (fine > inizio && spazio_bianco(c[fine - 1])) --fine;
  std::string uscita;
  for (size_t i = inizio; i < fine; ++i) core::append_utf8(uscita, c[i]);
  return uscita;
}

std::string minuscolo(std::string_view testo) {
  std::string valido = core::utf8_lossy(testo);
  // GLib allocates the result, so g_free must release it.
  std::unique_ptr<gchar, decltype(&g_free)> basso(
      g_utf8_strdown(valido.data(), static_cast<gssize>(valido.size())), &g_free);
  // A null result falls back to the repaired text, case unchanged.
  return basso ? std::string(basso.get()) : valido;
}

}  // namespace ql::working
