/*
 * Turns the console output of TRIVO into plain text and picks menu numbers, percentages, the
 * program slot and the version out of it. `testo_pulito` strips the terminal codes; the readers do
 * not do so themselves, so they expect text already cleaned. They go line by line, or bracket by
 * bracket for percentages, pass numbers through `leggi_decimale`, and skip what does not parse
 * instead of failing.
 */
#include "trivo/testo.h"

#include <algorithm>

#include "core/text.h"

namespace ql::trivo {

namespace {

constexpr char kEsc = 27;
constexpr char kBel = 7;
constexpr std::string_view kNienteDelTutto = "(nothing at all)";
constexpr size_t kRigheCoda = 8;

// Length of the character at `i` of text that is already valid UTF-8.
size_t carattere(std::string_view s, size_t i) {
  // Starts at 1, so a caller always moves forward. Bytes of the form 10xxxxxx continue a
  // character: for C3 A8 the result is 2.
  size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

std::string testo_pulito(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == kEsc) {
      // A sequence cut off by the end of the text is dropped, so nothing has to be taken back when
      // the rest arrives.
      if (i + 1 >= s.size()) break;
      char next = s[i + 1];
      i += 2;
      // Runs up to a final byte between 64 and 126. In ESC [ 1 m the "1" is skipped and "m" ends
      // it.
      if (next == '[') {
        while (i < s.size() && !(s[i] >= 64 && s[i] <= 126)) ++i;
        if (i < s.size()) ++i;
      } else if (next == ']') {
        while (i < s.size() && s[i] != kBel && s[i] != kEsc) ++i;
        // Ends at BEL, or at ESC together with the one character after it.
        if (i < s.size()) {
          if (s[i] == kEsc && i + 1 < s.size()) i += carattere(s, i + 1);
          ++i;
        }
      } else if (static_cast<unsigned char>(next) >= 0x80) {
        // `i` is already past the first byte, so only the remaining ones are added; half a
        // character would leave invalid UTF-8.
        i += carattere(s, i - 1) - 1;
      }
      continue;
    }
    // Without the cast, bytes of UTF-8 characters could be negative and be dropped as control
    // characters.
    if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string cr_in_lf(std::string_view t) {
  std::string s(t);
  // Replaces in place, so the length stays the same. CR LF becomes two LF, and the extra blank
  // line is ignored by the callers here.
  std::replace(s.begin(), s.end(), '\r', '\n');
  return s;
}

std::optional<uint32_t> leggi_decimale(std::string_view t, uint32_t massimo) {
  auto v = core::parse_u32(t);
  // A number above the limit is refused, not capped.
  if (!v || *v > massimo) return std::nullopt;
  return v;
}

std::vector<uint32_t> numeri_del_menu(std::string_view testo) {
  std::vector<uint32_t> out;
  for (auto riga : core::split_lines(testo)) {
    riga = core::trim_blanks(riga);
    size_t trattino = riga.find(" - ");
    if (trattino == std::string_view::npos) continue;
    if (riga.substr(trattino + 3).find("Quiverel") == std::string_view::npos) continue;
    auto n = leggi_decimale(core::trim_blanks(riga.substr(0, trattino)), UINT32_MAX);
    if (n) out.push_back(*n);
  }
  return out;
}

std::optional<uint32_t> ultima_percentuale(std::string_view testo) {
  std::optional<uint32_t> ultima;
  size_t apre = testo.find('[');
  while (apre != std::string_view::npos) {
    size_t prossima = testo.find('[', apre + 1);
    // Each piece stops before the next "[", so a "%" counts only for the nearest bracket. " 42%] "
    // gives 42; a piece that does not parse leaves the earlier value.
    auto pezzo = testo.substr(apre + 1, prossima == std::string_view::npos ? std::string_view::npos
                                                                           : prossima - apre - 1);
    size_t per_cento = pezzo.find('%');
    if (per_cento != std::string_view::npos) {
      if (auto v = leggi_decimale(core::trim_blanks(pezzo.substr(0, per_cento)), UINT32_MAX)) {
        ultima = std::min<uint32_t>(*v, 100);
      }
    }
    apre = prossima;
  }
  return ultima;
}

std::string coda_trascritto(std::string_view testo) {
  // The views in `piene` point into this copy, so it has to live until the result is built.
  std::string piano = cr_in_lf(testo);
  std::vector<std::string_view> piene;
  for (auto riga : core::split_lines(piano)) {
    riga = core::trim_blanks(riga);
    if (!riga.empty()) piene.push_back(riga);
  }
  if (piene.empty()) return std::string(kNienteDelTutto);
  std::string out;
  size_t da = piene.size() > kRigheCoda ? piene.size() - kRigheCoda : 0;
  for (size_t i = da; i < piene.size(); ++i) {
    if (i > da) out.push_back('\n');
    out.append(piene[i]);
  }
  return out;
}

std::optional<uint16_t> programma_dal_trascritto(std::string_view testo) {
  constexpr std::string_view kEtichetta = "Current program:";
  std::optional<uint16_t> ultimo;
  std::string piano = cr_in_lf(testo);
  for (auto riga : core::split_lines(piano)) {
    riga = core::trim_blanks(riga);
    if (riga.substr(0, kEtichetta.size()) != kEtichetta) continue;
    if (auto v = leggi_decimale(core::trim_blanks(riga.substr(kEtichetta.size())), UINT16_MAX)) {
      ultimo = static_cast<uint16_t>(*v);
    }
  }
  return ultimo;
}

std::optional<std::string> versione_dal_trascritto(std::string_view testo) {
  for (auto riga : core::split_lines(testo)) {
    if (riga.find("FW version") == std::string_view::npos) continue;
    size_t due_punti = riga.rfind(':');
    auto resto =
        core::trim_blanks(due_punti == std::string_view::npos ? riga : riga.substr(due_punti + 1));
    // The first matching line decides, even when nothing follows its colon.
    if (resto.empty()) return std::nullopt;
    return std::string(resto);
  }
  return std::nullopt;
}

}  // namespace ql::trivo
