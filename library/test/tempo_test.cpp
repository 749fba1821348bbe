/*
 * Pins times to exact strings in both directions: seconds to file stamp, ISO and readable text,
 * and file stamp back to seconds. The cases sit on edges such as the epoch, leap days and the
 * years 1 and 10000. Clock readings go through a test environment whose time is set by hand, so
 * today's date is predictable, and a last test covers UTF-8 validation.
 */
#include "library/tempo.h"

#include <gtest/gtest.h>

#include "library/test/aiuti_test.h"
#include "library/testo.h"

namespace ql::library {
namespace {

struct CasoData {
  std::int64_t secondi;
  const char* file;
  const char* iso;
  const char* leggibile;
};

TEST(Tempo, TestiDiDate) {
  const CasoData casi[] = {
      {0, "1970-01-01_00-00-00", "1970-01-01T00:00:00.000Z", "01-01-1970 00:00"},
      {-1, "1969-12-31_23-59-59", "1969-12-31T23:59:59.000Z", "31-12-1969 23:59"},
      {951782400, "2000-02-29_00-00-00", "2000-02-29T00:00:00.000Z", "29-02-2000 00:00"},
      {1709251199, "2024-02-29_23-59-59", "2024-02-29T23:59:59.000Z", "29-02-2024 23:59"},
      {4102444800, "2100-01-01_00-00-00", "2100-01-01T00:00:00.000Z", "01-01-2100 00:00"},
      {-62135596800, "0001-01-01_00-00-00", "0001-01-01T00:00:00.000Z", "01-01-0001 00:00"},
      {253402300800, "10000-01-01_00-00-00", "10000-01-01T00:00:00.000Z", "01-01-10000 00:00"},
  };
  for (const CasoData& c : casi) {
    SCOPED_TRACE(c.secondi);
    EXPECT_EQ(timbro_file(c.secondi), c.file);
    EXPECT_EQ(timbro_iso(c.secondi), c.iso);
    EXPECT_EQ(data_leggibile(c.secondi), c.leggibile);
  }
  EXPECT_EQ(data_leggibile_con_secondi(1709251199), "29-02-2024 23:59:59");
  EXPECT_EQ(data_leggibile_con_secondi(-1), "31-12-1969 23:59:59");
  // The pair is 23:59:00 and 23:59:59 of one day; one second more starts the next minute.
  EXPECT_TRUE(stesso_minuto(1709251140, 1709251199));
  EXPECT_FALSE(stesso_minuto(1709251199, 1709251200));
  // Second -1 lies in minute -1, not 0: a division rounding towards zero would put both in the
  // same minute.
  EXPECT_FALSE(stesso_minuto(-1, 0));
}

TEST(Tempo, SecondiDaTimbro) {
  struct Caso {
    const char* nome;
    std::optional<std::int64_t> secondi;
  };
  // A numeric suffix such as -2 or -999 is accepted and does not change the seconds. A bare dash,
  // four digits or other trailing text makes the whole name no stamp.
  const Caso casi[] = {
      {"2024-02-29_23-59-59", 1709251199},    {"1970-01-01_00-00-00", 0},
      {"2024-02-29_23-59-59-2", 1709251199},  {"2024-02-29_23-59-59-999", 1709251199},
      {"2023-02-29_00-00-00", std::nullopt},  // no such day
      {"2024-13-01_00-00-00", std::nullopt},  {"2024-02-29_24-00-00", std::nullopt},
      {"2024-02-29_23-59-59-", std::nullopt}, {"2024-02-29_23-59-59-1000", std::nullopt},
      {"2024-02-29_23-59-59x", std::nullopt}, {"2024-02-29 23-59-59", std::nullopt},
      {"2024-02-29", std::nullopt},           {"", std::nullopt},
  };
  for (const Caso& c : casi) EXPECT_EQ(secondi_da_timbro(c.nome), c.secondi) << c.nome;
}

// The four characters of the year include the sign, so -1 gives -001 and not -0001.
TEST(Tempo, AnnoNegativoTieneIlSegnoNellaLarghezza) {
  // 1 January of year -1 (2 BC in the proleptic calendar).
  EXPECT_EQ(timbro_file(-62198755200), "-001-01-01_00-00-00");
}

TEST(Tempo, OrologioPrimaDel1970DaZero) {
  prova::AmbienteDiProva p;
  p.adesso = -5;
  EXPECT_EQ(secondi_adesso(p.ambiente()), 0);
  EXPECT_EQ(data_di_oggi(p.ambiente()), "1970-01-01");
  p.adesso = 1709251199;
  EXPECT_EQ(secondi_adesso(p.ambiente()), 1709251199);
  EXPECT_EQ(data_di_oggi(p.ambiente()), "2024-02-29");
}

TEST(Testo, Utf8Valido) {
  EXPECT_TRUE(utf8_valido("caf\xC3\xA9"));
  EXPECT_FALSE(utf8_valido("\xC3"));
  EXPECT_FALSE(utf8_valido("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(utf8_valido("\xC0\xAF"));      // overlong
  EXPECT_FALSE(utf8_valido("\xFF"));
}

}  // namespace
}  // namespace ql::library
