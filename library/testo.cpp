#include "library/testo.h"

#include <charconv>
#include <limits>

#include "core/utf8.h"

namespace ql::library {
namespace {

template <class T>
std::optional<T> leggi_senza_segno(std::string_view t, int base) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    const bool cifra = (c >= '0' && c <= '9') ||
                       (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!cifra) return std::nullopt;
  }
  T valore{};
  const auto [fine, errore] = std::from_chars(t.data(), t.data() + t.size(), valore, base);
  if (errore != std::errc() || fine != t.data() + t.size()) return std::nullopt;
  return valore;
}

}  // namespace

bool utf8_valido(std::string_view testo) { return core::utf8_valid(testo); }

std::string testo_percorso(const std::filesystem::path& percorso) {
  return core::utf8_lossy(std::string_view(percorso.native()));
}

void esadecimale(core::ByteView byte, std::string& testo) {
  static constexpr char kCifre[] = "0123456789abcdef";
  for (std::uint8_t b : byte) {
    testo += kCifre[b >> 4];
    testo += kCifre[b & 0x0F];
  }
}

std::vector<std::string_view> righe(std::string_view testo) {
  std::vector<std::string_view> fuori;
  while (!testo.empty()) {
    const std::size_t lf = testo.find('\n');
    std::string_view riga = testo.substr(0, lf);
    if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
    fuori.push_back(riga);
    if (lf == std::string_view::npos) break;
    testo.remove_prefix(lf + 1);
  }
  return fuori;
}

std::string senza_a_capo(std::string_view testo) {
  std::string fuori(testo);
  for (char& c : fuori) {
    if (c == '\n') c = ' ';
  }
  return fuori;
}

std::optional<std::int64_t> leggi_i64(std::string_view t) {
  bool negativo = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negativo = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || t.front() == '+') return std::nullopt;
  const auto modulo = leggi_senza_segno<std::uint64_t>(t, 10);
  if (!modulo) return std::nullopt;
  constexpr auto kMassimo = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negativo) {
    if (*modulo > kMassimo + 1) return std::nullopt;
    if (*modulo == kMassimo + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(*modulo);
  }
  if (*modulo > kMassimo) return std::nullopt;
  return static_cast<std::int64_t>(*modulo);
}

std::optional<std::uint64_t> leggi_u64(std::string_view t) {
  return leggi_senza_segno<std::uint64_t>(t, 10);
}
std::optional<std::uint32_t> leggi_u32(std::string_view t) {
  return leggi_senza_segno<std::uint32_t>(t, 10);
}
std::optional<std::uint16_t> leggi_u16(std::string_view t) {
  return leggi_senza_segno<std::uint16_t>(t, 10);
}
std::optional<std::uint8_t> leggi_u8(std::string_view t) {
  return leggi_senza_segno<std::uint8_t>(t, 10);
}
std::optional<std::uint32_t> leggi_u32_esadecimale(std::string_view t) {
  return leggi_senza_segno<std::uint32_t>(t, 16);
}

std::string_view senza_spazi(std::string_view t) {
  constexpr std::string_view kSpazi = " \t\n\r\f\v";
  const std::size_t inizio = t.find_first_not_of(kSpazi);
  if (inizio == std::string_view::npos) return {};
  const std::size_t fine = t.find_last_not_of(kSpazi);
  return t.substr(inizio, fine - inizio + 1);
}

}  // namespace ql::library
