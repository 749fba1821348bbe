/*
 * Reads a slot number and a Program name out of file names, and orders file names for listings.
 * Both readers turn the path into text with nome_del_file and cut the extension with tronco.
 * slot_da_tronco then parses the leading number, and nome_da_file uses the same parser to decide
 * whether the part before the first underscore is a slot prefix to leave out. What remains is
 * folded to ASCII through piega, one code point at a time.
 */
#include "working/nomi_file.h"

#include "core/utf8.h"
#include "working/testo.h"

namespace ql::working {

namespace {

// Without an underscore find gives npos and the whole stem is tried, so "P012" and "012_Lead" both
// give 12, while "Lead" and a bare "P" give none.
std::optional<uint16_t> slot_da_tronco(std::string_view tronco_testo) {
  std::string_view resto = tronco_testo.substr(0, tronco_testo.find('_'));
  if (!resto.empty() && (resto.front() == 'P' || resto.front() == 'p')) resto.remove_prefix(1);
  if (resto.empty()) return std::nullopt;
  uint32_t valore = 0;
  for (char c : resto) {
    if (c < '0' || c > '9') return std::nullopt;
    valore = valore * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit, so the largest value ever computed is 65535 * 10 + 9 = 655359,
    // which fits 32 bits; a long run of digits cannot wrap round to a small slot.
    if (valore > UINT16_MAX) return std::nullopt;
  }
  return static_cast<uint16_t>(valore);
}

// Appends the ASCII form of one character; the table keeps accented Latin
// letters readable on the instrument's display and drops what it cannot show.
std::string_view piega(char32_t c) {
  static const char* const kAscii[] = {
      " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",",  "-", ".", "/",
      "0", "1", "2",  "3", "4", "5", "6", "7", "8", "9", ":", ";", "<",  "=", ">", "?",
      "@", "A", "B",  "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",  "M", "N", "O",
      "P", "Q", "R",  "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
      "`", "a", "b",  "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",  "m", "n", "o",
      "p", "q", "r",  "s", "t", "u", "v", "w", "x", "y", "z", "{", "|",  "}", "~"};
  if (c >= 0x20 && c <= 0x7E) return kAscii[c - 0x20];
  if (c >= 0xC0 && c <= 0xC5) return "A";
  if (c >= 0xC8 && c <= 0xCB) return "E";
  if (c >= 0xCC && c <= 0xCF) return "I";
  // The ranges leave out 0xD7 here and 0xF7 below, the multiplication and division signs, which
  // end in the default and are dropped.
  if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8) return "O";
  if (c >= 0xD9 && c <= 0xDC) return "U";
  if (c >= 0xE0 && c <= 0xE5) return "a";
  if (c >= 0xE8 && c <= 0xEB) return "e";
  if (c >= 0xEC && c <= 0xEF) return "i";
  if ((c >= 0xF2 && c <= 0xF6) || c == 0xF8) return "o";
  if (c >= 0xF9 && c <= 0xFC) return "u";
  switch (c) {
    case 0xA0: return " ";
    case 0xC6: return "AE";
    case 0xC7: return "C";
    case 0xD1: return "N";
    case 0xDD: return "Y";
    case 0xDF: return "ss";
    case 0xE6: return "ae";
    case 0xE7: return "c";
    case 0xF0: return "d";
    case 0xF1: return "n";
    case 0xFD: return "y";
    case 0xFF: return "y";
    case 0xFE: return "th";
    case 0x152: return "OE";
    case 0x153: return "oe";
    case 0x2013: return "-";
    case 0x2014: return "-";
    case 0x2018: return "'";
    case 0x2019: return "'";
    case 0x201C: return "\"";
    case 0x201D: return "\"";
    default: return "";
  }
}

}  // namespace

std::optional<std::string> nome_del_file(const std::filesystem::path& p) {
  std::filesystem::path nome = p.filename();
  if (nome.empty() || nome == "." || nome == "..") return std::nullopt;
  return core::utf8_lossy(nome.native());
}

std::string_view tronco(std::string_view nome_file) {
  size_t punto = nome_file.rfind('.');
  // "a.b.c" gives "a.b". The result is a view into nome_file, whose text must outlive it.
  if (punto == std::string_view::npos || punto == 0) return nome_file;
  return nome_file.substr(0, punto);
}

std::optional<uint16_t> slot_da_file(const std::filesystem::path& p) {
  std::optional<std::string> nome = nome_del_file(p);
  if (!nome) return std::nullopt;
  return slot_da_tronco(tronco(*nome));
}

std::optional<std::string> nome_da_file(const std::filesystem::path& p) {
  std::optional<std::string> nome = nome_del_file(p);
  if (!nome) return std::nullopt;
  std::string_view testo = tronco(*nome);
  std::string_view sorgente = testo;
  size_t trattino = testo.find('_');
  if (trattino != std::string_view::npos && slot_da_tronco(tronco(testo.substr(0, trattino)))) {
    sorgente = testo.substr(trattino + 1);
  }
  std::string piegato;
  for (char32_t c : core::code_points(sorgente)) {
    if (piegato.size() >= kLunghezzaNomeFile) break;
    std::string_view sostituto = piega(c);
    // The last replacement is cut to the room left: with 15 bytes filled, "ae" adds only its "a".
    piegato.append(sostituto.substr(0, kLunghezzaNomeFile - piegato.size()));
  }
  // Trimming comes after the length limit, so a space left last by the cut goes too. Text that
  // folds to nothing, or only to spaces, gives none.
  size_t inizio = piegato.find_first_not_of(' ');
  if (inizio == std::string::npos) return std::nullopt;
  size_t fine = piegato.find_last_not_of(' ');
  return piegato.substr(inizio, fine - inizio + 1);
}

bool confronta_nomi(std::string_view a, std::string_view b) { return minuscolo(a) < minuscolo(b); }

bool confronta_nomi_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::optional<std::string> na = nome_del_file(a);
  std::optional<std::string> nb = nome_del_file(b);
  // Testing b first makes two nameless paths equivalent, neither before the other, as std::sort
  // requires of a comparison.
  if (!nb) return false;
  if (!na) return true;
  return confronta_nomi(*na, *nb);
}

}  // namespace ql::working
