#include "library/tempo.h"

#include <cstdio>

#include "library/ambiente.h"

namespace ql::library {
namespace {

constexpr std::int64_t kSecondiAlGiorno = 86400;

struct DataCivile {
  std::int64_t anno;
  unsigned mese, giorno, ora, minuto, secondo;
};

std::int64_t diviso_verso_il_basso(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The era-based conversion from days to the proleptic Gregorian calendar.
DataCivile data_civile(std::int64_t t) {
  const std::int64_t giorni = diviso_verso_il_basso(t, kSecondiAlGiorno);
  const std::int64_t s = t - giorni * kSecondiAlGiorno;
  const std::int64_t z = giorni + 719468;
  const std::int64_t era = diviso_verso_il_basso(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t giorno = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t mese = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t anno = yoe + era * 400 + (mese <= 2 ? 1 : 0);
  return DataCivile{anno,
                    static_cast<unsigned>(mese),
                    static_cast<unsigned>(giorno),
                    static_cast<unsigned>(s / 3600),
                    static_cast<unsigned>((s % 3600) / 60),
                    static_cast<unsigned>(s % 60)};
}

template <class... A>
std::string formato(const char* f, A... a) {
  char buf[96];
  const int n = std::snprintf(buf, sizeof buf, f, a...);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

std::int64_t secondi_adesso(const Ambiente& ambiente) {
  const std::int64_t t = ambiente.orologio();
  return t < 0 ? 0 : t;
}

std::int64_t secondi_adesso() { return secondi_adesso(Ambiente::sistema()); }

std::string timbro_file(std::int64_t secondi) {
  const DataCivile d = data_civile(secondi);
  return formato("%04lld-%02u-%02u_%02u-%02u-%02u", static_cast<long long>(d.anno), d.mese,
                 d.giorno, d.ora, d.minuto, d.secondo);
}

std::string timbro_iso(std::int64_t secondi) {
  const DataCivile d = data_civile(secondi);
  return formato("%04lld-%02u-%02uT%02u:%02u:%02u.000Z", static_cast<long long>(d.anno), d.mese,
                 d.giorno, d.ora, d.minuto, d.secondo);
}

std::string data_leggibile(std::int64_t secondi) {
  const DataCivile d = data_civile(secondi);
  return formato("%02u-%02u-%04lld %02u:%02u", d.giorno, d.mese, static_cast<long long>(d.anno),
                 d.ora, d.minuto);
}

std::string data_di_oggi(const Ambiente& ambiente) {
  const DataCivile d = data_civile(secondi_adesso(ambiente));
  return formato("%04lld-%02u-%02u", static_cast<long long>(d.anno), d.mese, d.giorno);
}

}  // namespace ql::library
