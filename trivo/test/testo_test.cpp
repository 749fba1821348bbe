/*
 * Checks the functions that make sense of TRIVO's output. testo_pulito strips terminal sequences
 * first; the others then look for menu numbers, progress, the current program, the firmware
 * version or the last lines to quote in an error. Most tests are tables of input and expected
 * answer, where text that does not fit gives an empty result and not an error.
 */
#include "trivo/testo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ql::trivo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Caso {
  std::string_view dentro;
  std::string_view fuori;
};

TEST(TestoPulito, RemovesEscapesAndControlsOnly) {
  // Tab, LF, CR and DEL stay, while the other control characters here go. Some literals are split
  // because a hex escape takes every hex digit that follows: "\x07b" would be the single byte
  // 0x7b.
  const Caso casi[] = {
      {"\x1b[32mOK\x1b[0m", "OK"},
      {"a\x1b]0;title\x07"
       "b",
       "ab"},
      {"a\x1b]0;title\x1b\\b", "ab"},
      {"tail\x1b", "tail"},
      {"x\x0cy", "xy"},
      {"t\tl\nc\r", "t\tl\nc\r"},
      {"\x1b[2J\x1b[1;1Hmenu", "menu"},
      {"a\x1b(Bb", "aBb"},          // ESC and exactly one character
      {"a\x1b[12;", "a"},           // unfinished control sequence
      {"a\x1b]0;unfinished", "a"},  // unfinished window title
      {"caf\xc3\xa9\x7f", "caf\xc3\xa9\x7f"},
      {"a\x1b\xc3\xa9"
       "b",
       "ab"},  // ESC before a two-byte character
      {"\x07\x08\x1b", ""},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(testo_pulito(c.dentro), c.fuori) << c.dentro;
  }
}

TEST(TestoPulito, CleaningMoreOutputKeepsWhatCameBefore) {
  std::string_view tutto = "1 - Quiverel\x1b[0m\r\nSelect\x1b]0;t\x1b\\ device: \x1b[1mDone.";
  // Cuts the output after each byte, so many cuts fall inside an escape sequence. What was cleaned
  // from the shorter text must remain the start of the full result, or offsets into the clean text
  // would shift as output arrives.
  for (size_t n = 0; n <= tutto.size(); ++n) {
    std::string prima = testo_pulito(tutto.substr(0, n));
    EXPECT_EQ(testo_pulito(tutto).substr(0, prima.size()), prima) << n;
  }
}

TEST(NumeriDelMenu, OnlyNumberedLinesNamingAQuiverel) {
  EXPECT_THAT(numeri_del_menu("0 - COM1\r\n1 - Quiverel (ttyACM0)\r\nSelect device: "),
              ElementsAre(1u));
  // Leading blanks and a plus sign are allowed, and the name may stand anywhere after the dash.
  EXPECT_THAT(numeri_del_menu("  +2 - a Quiverel here\n3 - Quiverel\n"), ElementsAre(2u, 3u));
  // Repeated numbers are kept, so a caller can see that two lines matched.
  EXPECT_THAT(numeri_del_menu("1 - Quiverel\n1 - Quiverel\n"), ElementsAre(1u, 1u));
  // Each line misses one condition: no valid number in front, no spaces around the dash, other
  // letter case, or a number above 32 bits.
  const std::string_view niente[] = {
      "-1 - Quiverel", "x - Quiverel", " - Quiverel",           "+ - Quiverel",   "1 - quiverel",
      "Quiverel - 1",  "1-Quiverel",   "4294967296 - Quiverel", "1 2 - Quiverel",
  };
  for (auto riga : niente) EXPECT_THAT(numeri_del_menu(riga), IsEmpty()) << riga;
  // The largest 32-bit value is still accepted; one more is in the list of refusals above.
  EXPECT_THAT(numeri_del_menu("4294967295 - Quiverel"), ElementsAre(4294967295u));
}

TEST(UltimaPercentuale, CountsOnlyANumberRightAfterABracket) {
  struct {
    std::string_view testo;
    std::optional<uint32_t> atteso;
  } casi[] = {
      {"[ 42%]", 42},
      {"[+7%]", 7},
      {"[150%]", 100},
      {"[-7%]", std::nullopt},
      {"[=====>  ] 45%", std::nullopt},
      {"Writing 45%", std::nullopt},
      {"[10% then [20%", 20},
      {"55% before any bracket", std::nullopt},
      {"[ 30%]\r[ 31%]\r[ x%]", 31},
      {"", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(ultima_percentuale(c.testo), c.atteso) << c.testo;
}

TEST(CodaTrascritto, LastEightNonBlankLines) {
  EXPECT_EQ(coda_trascritto(""), "(nothing at all)");
  EXPECT_EQ(coda_trascritto(" \n\r\n\t\n"), "(nothing at all)");
  std::string dodici;
  for (int i = 1; i <= 12; ++i) dodici += "line " + std::to_string(i) + "\n\n";
  // The blank lines between do not count towards the eight, so twelve numbered lines leave 5 to
  // 12.
  EXPECT_EQ(coda_trascritto(dodici),
            "line 5\nline 6\nline 7\nline 8\nline 9\nline 10\nline 11\nline 12");
  // A lone CR separates lines too, and each line is trimmed at both ends.
  EXPECT_EQ(coda_trascritto("  one\rtwo  "), "one\ntwo");
}

TEST(ProgrammaDalTrascritto, LastValidLineWins) {
  struct {
    std::string_view testo;
    std::optional<uint16_t> atteso;
  } casi[] = {
      {"Current program: 12", 12},
      {"Current program: 12\r\nCurrent program: 34\r\n", 34},
      {"Current program: 12\nCurrent program: abc", 12},
      {"Current program: +7", 7},
      {"Current program: 70000", std::nullopt},
      {"Current program: -1", std::nullopt},
      {"Current program:", std::nullopt},
      {"current program: 5", std::nullopt},
      {"  Current program:   65535  ", 65535},
      {"Done.", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(programma_dal_trascritto(c.testo), c.atteso) << c.testo;
}

TEST(VersioneDalTrascritto, FirstVersionLineOnly) {
  struct {
    std::string_view testo;
    std::optional<std::string> atteso;
  } casi[] = {
      {"FW version: 1.2.0\r\nDone.", "1.2.0"},
      {"FW version : 1.1.5 (build 3)", "1.1.5 (build 3)"},
      {"FW version 1.2.0", "FW version 1.2.0"},
      {"FW version:\nFW version: 1.2.0", std::nullopt},
      {"fw version: 1.0", std::nullopt},
      {"Boot: FW version: x: 2.0 ", "2.0"},
      {"", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(versione_dal_trascritto(c.testo), c.atteso) << c.testo;
}

TEST(LeggiDecimale, PlusSignLeadingZerosAndLimit) {
  EXPECT_EQ(leggi_decimale("007", 499), 7u);
  EXPECT_EQ(leggi_decimale("+7", 499), 7u);
  // The limit itself is allowed, and 500 is the first value refused.
  EXPECT_EQ(leggi_decimale("499", 499), 499u);
  // The last text is too long even for 64 bits: it must be refused and not wrap round to a small
  // number.
  for (std::string_view no : {"", "+", "-1", "++1", "1 2", "500", "7a", "99999999999999999999"}) {
    EXPECT_EQ(leggi_decimale(no, 499), std::nullopt) << no;
  }
}

}  // namespace
}  // namespace ql::trivo
