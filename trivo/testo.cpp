#include "trivo/testo.h"

#include <algorithm>

namespace ql::trivo {

namespace {

constexpr char kEsc = 27;
constexpr char kBel = 7;
constexpr std::string_view kSostituto = "\xEF\xBF\xBD";
constexpr std::string_view kNienteDelTutto = "(nothing at all)";
constexpr size_t kRigheCoda = 8;

bool continuazione(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at `i`, or the number of bytes
// of its longest valid beginning (at least 1) with `valida` false.
size_t sequenza(std::string_view s, size_t i, bool& valida) {
  auto c = static_cast<unsigned char>(s[i]);
  valida = true;
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    valida = false;
    return 1;
  }
  size_t n = 1;
  for (; n < len && i + n < s.size(); ++n) {
    auto d = static_cast<unsigned char>(s[i + n]);
    bool ok = n == 1 ? (d >= lo && d <= hi) : continuazione(d);
    if (!ok) break;
  }
  valida = n == len;
  return n;
}

// Length of the character at `i` of text that is already valid UTF-8.
size_t carattere(std::string_view s, size_t i) {
  size_t n = 1;
  while (i + n < s.size() && continuazione(static_cast<unsigned char>(s[i + n]))) ++n;
  return n;
}

bool spazio(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string decodifica_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    bool valida;
    size_t n = sequenza(bytes, i, valida);
    if (valida) {
      out.append(bytes.substr(i, n));
    } else {
      out.append(kSostituto);
    }
    i += n;
  }
  return out;
}

std::string testo_pulito(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == kEsc) {
      if (i + 1 >= s.size()) break;
      char next = s[i + 1];
      i += 2;
      if (next == '[') {
        while (i < s.size() && !(s[i] >= 64 && s[i] <= 126)) ++i;
        if (i < s.size()) ++i;
      } else if (next == ']') {
        while (i < s.size() && s[i] != kBel && s[i] != kEsc) ++i;
        if (i < s.size()) {
          if (s[i] == kEsc && i + 1 < s.size()) i += carattere(s, i + 1);
          ++i;
        }
      } else if (static_cast<unsigned char>(next) >= 0x80) {
        i += carattere(s, i - 1) - 1;
      }
      continue;
    }
    if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string_view senza_spazi(std::string_view t) {
  while (!t.empty() && spazio(t.front())) t.remove_prefix(1);
  while (!t.empty() && spazio(t.back())) t.remove_suffix(1);
  return t;
}

std::vector<std::string_view> righe(std::string_view t) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t lf = t.find('\n', start);
    if (lf == std::string_view::npos) {
      out.push_back(t.substr(start));
      return out;
    }
    out.push_back(t.substr(start, lf - start));
    start = lf + 1;
  }
}

std::string cr_in_lf(std::string_view t) {
  std::string s(t);
  std::replace(s.begin(), s.end(), '\r', '\n');
  return s;
}

std::optional<uint32_t> leggi_decimale(std::string_view t, uint32_t massimo) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > massimo) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

std::vector<uint32_t> numeri_del_menu(std::string_view testo) {
  std::vector<uint32_t> out;
  for (auto riga : righe(testo)) {
    riga = senza_spazi(riga);
    size_t trattino = riga.find(" - ");
    if (trattino == std::string_view::npos) continue;
    if (riga.substr(trattino + 3).find("Quiverel") == std::string_view::npos) continue;
    auto n = leggi_decimale(senza_spazi(riga.substr(0, trattino)), UINT32_MAX);
    if (n) out.push_back(*n);
  }
  return out;
}

std::optional<uint32_t> ultima_percentuale(std::string_view testo) {
  std::optional<uint32_t> ultima;
  size_t apre = testo.find('[');
  while (apre != std::string_view::npos) {
    size_t prossima = testo.find('[', apre + 1);
    auto pezzo = testo.substr(apre + 1, prossima == std::string_view::npos
                                            ? std::string_view::npos
                                            : prossima - apre - 1);
    size_t per_cento = pezzo.find('%');
    if (per_cento != std::string_view::npos) {
      if (auto v = leggi_decimale(senza_spazi(pezzo.substr(0, per_cento)), UINT32_MAX)) {
        ultima = std::min<uint32_t>(*v, 100);
      }
    }
    apre = prossima;
  }
  return ultima;
}

std::string coda_trascritto(std::string_view testo) {
  std::string piano = cr_in_lf(testo);
  std::vector<std::string_view> piene;
  for (auto riga : righe(piano)) {
    riga = senza_spazi(riga);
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
  for (auto riga : righe(piano)) {
    riga = senza_spazi(riga);
    if (riga.substr(0, kEtichetta.size()) != kEtichetta) continue;
    if (auto v = leggi_decimale(senza_spazi(riga.substr(kEtichetta.size())), UINT16_MAX)) {
      ultimo = static_cast<uint16_t>(*v);
    }
  }
  return ultimo;
}

std::optional<std::string> versione_dal_trascritto(std::string_view testo) {
  for (auto riga : righe(testo)) {
    if (riga.find("FW version") == std::string_view::npos) continue;
    size_t due_punti = riga.rfind(':');
    auto resto = senza_spazi(due_punti == std::string_view::npos ? riga : riga.substr(due_punti + 1));
    if (resto.empty()) return std::nullopt;
    return std::string(resto);
  }
  return std::nullopt;
}

}  // namespace ql::trivo
