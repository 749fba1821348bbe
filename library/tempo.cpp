/*
 * Turns Unix seconds into UTC calendar text and one of those texts back into seconds. Each
 * formatter passes its seconds through data_civile and prints the fields with formato;
 * secondi_da_timbro goes the other way through giorni_da_civile, then formats its own result again
 * to check it. Nothing here keeps state, and the clock is read only in secondi_adesso.
 */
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

// Division that rounds down for negative values too: -1 second gives day -1 and 86399 seconds into
// it, so 1969-12-31 23:59:59, where plain division would give day 0 and a negative time.
std::int64_t diviso_verso_il_basso(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The era-based conversion from days to the proleptic Gregorian calendar.
DataCivile data_civile(std::int64_t t) {
  const std::int64_t giorni = diviso_verso_il_basso(t, kSecondiAlGiorno);
  const std::int64_t s = t - giorni * kSecondiAlGiorno;
  // Days now count from 0000-03-01. With years starting in March the leap day is the last of its
  // year, and every era of 400 years has 146097 days.
  const std::int64_t z = giorni + 719468;
  const std::int64_t era = diviso_verso_il_basso(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last day of an era, 146096, gives 145999 /
  // 365 = 399 and not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March as 0; five of them span 153 days. Day 365 gives month 11 and day 365 - 337 +
  // 1 = 29, the 29th of February.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t giorno = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t mese = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the year that began the March before, hence the 1 added.
  const std::int64_t anno = yoe + era * 400 + (mese <= 2 ? 1 : 0);
  return DataCivile{anno,
                    static_cast<unsigned>(mese),
                    static_cast<unsigned>(giorno),
                    static_cast<unsigned>(s / 3600),
                    static_cast<unsigned>((s % 3600) / 60),
                    static_cast<unsigned>(s % 60)};
}

// The inverse of data_civile's calendar step: days since 1970-01-01.
std::int64_t giorni_da_civile(std::int64_t anno, unsigned mese, unsigned giorno) {
  const std::int64_t a = mese <= 2 ? anno - 1 : anno;
  const std::int64_t era = diviso_verso_il_basso(a, 400);
  const std::int64_t yoe = a - era * 400;
  const std::int64_t m = mese > 2 ? mese - 3 : mese + 9;
  // Ranges are not checked: 2023-02-30 comes out as the day of 2023-03-02. A caller with untrusted
  // fields has to convert back and compare.
  const std::int64_t doy = (153 * m + 2) / 5 + giorno - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

template <class... A>
std::string formato(const char* f, A... a) {
  // snprintf returns the full length even when it cuts the text, so every format used here must
  // fit in the buffer.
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

std::optional<std::int64_t> secondi_da_timbro(std::string_view nome) {
  // "YYYY-MM-DD_HH-MM-SS": years of four digits are the only ones a clock
  // of this century gives, and the round trip below refuses the rest.
  constexpr std::size_t kLunghezza = 19;
  if (nome.size() < kLunghezza) return std::nullopt;
  const std::string_view timbro = nome.substr(0, kLunghezza);
  const std::string_view resto = nome.substr(kLunghezza);
  if (!resto.empty()) {
    // The suffix is checked but leaves the result alone: a stamp and the same stamp with "-2" give
    // equal seconds.
    if (resto[0] != '-' || resto.size() < 2 || resto.size() > 4) return std::nullopt;
    for (char c : resto.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  // Digits only, so a sign or a blank is refused. The separators between the fields are not looked
  // at here.
  auto numero = [&](std::size_t da, std::size_t quanti) -> std::optional<unsigned> {
    unsigned n = 0;
    for (char c : timbro.substr(da, quanti)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
  };
  const auto anno = numero(0, 4), mese = numero(5, 2), giorno = numero(8, 2);
  const auto ora = numero(11, 2), minuto = numero(14, 2), secondo = numero(17, 2);
  if (!anno || !mese || !giorno || !ora || !minuto || !secondo) return std::nullopt;
  const std::int64_t secondi = giorni_da_civile(*anno, *mese, *giorno) * kSecondiAlGiorno +
                               *ora * 3600 + *minuto * 60 + *secondo;
  // Catches wrong separators and fields out of range: "2024-02-29_24-00-00" comes back as
  // "2024-03-01_00-00-00" and is refused.
  if (timbro_file(secondi) != timbro) return std::nullopt;
  return secondi;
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

std::string data_leggibile_con_secondi(std::int64_t secondi) {
  const DataCivile d = data_civile(secondi);
  return formato("%02u-%02u-%04lld %02u:%02u:%02u", d.giorno, d.mese,
                 static_cast<long long>(d.anno), d.ora, d.minuto, d.secondo);
}

bool stesso_minuto(std::int64_t a, std::int64_t b) {
  // Rounding down keeps -1 and 1 in different minutes, -1 and 0; plain division would put both in
  // minute 0.
  return diviso_verso_il_basso(a, 60) == diviso_verso_il_basso(b, 60);
}

std::string data_di_oggi(const Ambiente& ambiente) {
  const DataCivile d = data_civile(secondi_adesso(ambiente));
  return formato("%04lld-%02u-%02u", static_cast<long long>(d.anno), d.mese, d.giorno);
}

}  // namespace ql::library
