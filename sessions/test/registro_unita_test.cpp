/*
 * Checks the text form of the unit registry and the rules applied to it, all in memory. Text is
 * parsed into units and written back, boards are resolved to the unit that lists them, and
 * registrations are applied to a list of units. Parsing gives no value for a text that is not a
 * registry, which differs from a registry with no units.
 */
#include "sessions/registro_unita.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ql::sessions {
namespace {

TEST(RegistroUnita, ReadsUnitsAsTheFileGivesThem) {
  const std::string text =
      "quiverel-unita 1\r\n"
      "ignored before any unit\n"
      "unit  A1B2  \n"
      "  nome First\n"
      "  nome Second name\r\n"
      "  uid A1B2\n"
      "  seriale   SN-7\n"
      " unit NOTAUNIT\n"
      "  nome\n"
      "\n"
      "  something else\n"
      "unit C3\n"
      "  uid X\n"
      "  uid X\n";
  // A unit's folder name is trimmed, but a field keeps what follows its single separating space,
  // so the serial is "  SN-7". The last name given wins, and a bare "nome" does not clear it. "
  // unit" with a leading space opens no unit, and a repeated uid is kept twice.
  auto units = analizza_registro(text);
  ASSERT_TRUE(units.has_value());
  ASSERT_EQ(units->size(), 2u);
  EXPECT_EQ((*units)[0], (Unita{"A1B2", "Second name", "  SN-7", {"A1B2"}}));
  EXPECT_EQ((*units)[1], (Unita{"C3", "", "", {"X", "X"}}));
}

// A new board is proposed a name no other unit goes by (a unit without a
// name goes by the default one); a board's own unit does not count.
TEST(RegistroUnita, TheProposedNameIsOneNoOtherUnitHas) {
  const auto unita = [](std::string nome, std::string uid) {
    return Unita{uid, std::move(nome), "", {uid}};
  };
  struct Caso {
    const char* nome;
    std::vector<Unita> units;
    const char* proposto;
  };
  const Caso casi[] = {
      {"no units", {}, "Quiverel"},
      {"other names", {unita("Studio", "A"), unita("Quiverel 2", "B")}, "Quiverel"},
      {"one Quiverel", {unita("Quiverel", "A")}, "Quiverel 2"},
      {"an unnamed unit", {unita("", "A")}, "Quiverel 2"},
      {"a gap", {unita("Quiverel", "A"), unita("Quiverel 3", "B")}, "Quiverel 2"},
      {"taken in turn",
       {unita("Quiverel 2", "A"), unita("Quiverel", "B"), unita("Quiverel 3", "C")},
       "Quiverel 4"},
      {"its own unit", {unita("Quiverel", "NEW")}, "Quiverel"},
  };
  // The lowest free number is taken: with "Quiverel" and "Quiverel 3" in use the answer is
  // "Quiverel 2". In the last case "NEW" is the board asked about, so its own name stays
  // available.
  for (const Caso& c : casi) {
    EXPECT_EQ(stato_unita(c.units, "NEW").proposto, c.proposto) << c.nome;
  }
}

TEST(RegistroUnita, ForeignOrBrokenTextIsNoRegistry) {
  const char* cases[] = {
      "", "quiverel-unita 2\nunit A\n", "unit A\n  uid A\n",
      "quiverel-unita 1\nunit \xC3\x28\n",  // invalid UTF-8
  };
  for (const char* c : cases) EXPECT_FALSE(analizza_registro(c).has_value()) << c;
  // Spaces around the header are tolerated, and a header alone is a valid registry without units.
  auto header_only = analizza_registro("  quiverel-unita 1  \n");
  ASSERT_TRUE(header_only.has_value());
  EXPECT_TRUE(header_only->empty());
}

// A line break inside a value is written as a space; left in, the rest of the value would be read
// as a line of its own. Empty fields get no line, so U2 has neither a name nor a uid line.
TEST(RegistroUnita, WritesTheFileFormAndReadsItBack) {
  std::vector<Unita> units = {{"U1", "Line\nbreak", "", {"U1", "U9"}}, {"U2", "", "S\n2", {}}};
  const std::string text = testo_registro(units);
  EXPECT_EQ(text,
            "quiverel-unita 1\n"
            "unit U1\n"
            "  nome Line break\n"
            "  uid U1\n"
            "  uid U9\n"
            "unit U2\n"
            "  seriale S 2\n");
  auto back = analizza_registro(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)[0].nome, "Line break");
  EXPECT_EQ((*back)[1].uid.size(), 0u);
}

// Both units list "x", and the first in file order wins. The match is case-sensitive: nobody lists
// "X", so that board's folder is its own uid. `altre` holds the units other than the board's own.
TEST(RegistroUnita, BoardResolvesToFirstListingUnitElseItself) {
  std::vector<Unita> units = {{"A", "", "", {"x"}}, {"B", "", "", {"y", "x"}}};
  EXPECT_EQ(cartella_della_scheda(units, "x"), "A");
  EXPECT_EQ(cartella_della_scheda(units, "y"), "B");
  EXPECT_EQ(cartella_della_scheda(units, "X"), "X");
  StatoUnita s = stato_unita(units, "y");
  ASSERT_TRUE(s.unita.has_value());
  EXPECT_EQ(s.unita->cartella, "B");
  ASSERT_EQ(s.altre.size(), 1u);
  EXPECT_EQ(s.altre[0].cartella, "A");
}

TEST(RegistroUnita, RegistrationCases) {
  struct Case {
    const char* what;
    std::vector<Unita> before;
    std::string nome, seriale;
    // Without a value, the board's own unit is updated, or created under its uid. With one, the
    // board joins the unit with that folder.
    std::optional<std::string> unisci;
    std::vector<Unita> after;
  };
  // An empty field means different things: on a rename a blank serial clears the old one, while on
  // a join empty fields leave the unit's values alone.
  const Case cases[] = {
      {"new board, name trimmed, empty serial",
       {},
       "  My Quiverel ",
       "",
       std::nullopt,
       {{"B1", "My Quiverel", "", {"B1"}}}},
      {"rename unit in use, empty serial clears it",
       {{"F", "Old", "SN", {"B1"}}},
       "New",
       " ",
       std::nullopt,
       {{"F", "New", "", {"B1"}}}},
      {"join with empty fields adds the uid only",
       {{"F", "Old", "SN", {"Z"}}},
       "",
       "",
       std::string("F"),
       {{"F", "Old", "SN", {"Z", "B1"}}}},
      {"joining twice adds no second uid",
       {{"F", "Old", "SN", {"B1"}}},
       "",
       "",
       std::string("F"),
       {{"F", "Old", "SN", {"B1"}}}},
      {"join sets given fields",
       {{"F", "Old", "SN", {}}},
       "N",
       "S2",
       std::string("F"),
       {{"F", "N", "S2", {"B1"}}}},
  };
  for (const Case& c : cases) {
    // Registration changes the list in place, so each case works on a copy.
    std::vector<Unita> units = c.before;
    auto r = applica_registrazione(units, "B1", c.nome, c.seriale, c.unisci);
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(units, c.after) << c.what;
  }
}

// The whole list is compared, since a failed join must neither add B1 nor apply the new name.
TEST(RegistroUnita, JoiningAnUnknownUnitFailsAndChangesNothing) {
  std::vector<Unita> units = {{"F", "Old", "", {"Z"}}};
  auto r = applica_registrazione(units, "B1", "N", "", std::string("G"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no such instrument in the index");
  EXPECT_EQ(units, (std::vector<Unita>{{"F", "Old", "", {"Z"}}}));
}

// Every folder name a unit may have comes back from the file as it went in.
TEST(RegistroUnita, OnlyNamesTheFileGivesBackUnchangedNameAUnit) {
  // Outer whitespace is refused because the reader trims it: " Studio" would come back as
  // "Studio", another folder. Separators, "." and ".." are refused too, while a leading dot on a
  // longer name is accepted.
  const std::pair<std::string, bool> casi[] = {
      {"Studio", true},    {"BOARD01", true},  {"Studio Quiverel", true},
      {" Studio", false},  {"Studio ", false}, {"Studio\t", false},
      {"", false},         {".", false},       {"..", false},
      {"a/b", false},      {"a\\b", false},    {"a\rb", false},
      {"\xFF\xFE", false}, {".hidden", true},
  };
  for (const auto& [nome, ammesso] : casi) {
    EXPECT_EQ(cartella_registrabile(nome), ammesso) << nome;
    if (!ammesso) continue;
    auto letti = analizza_registro(testo_registro({{nome, "", "", {"B1"}}}));
    ASSERT_TRUE(letti.has_value()) << nome;
    ASSERT_EQ(letti->size(), 1u) << nome;
    EXPECT_EQ(letti->front().cartella, nome);
  }
}

TEST(RegistroUnita, WhyATextIsNoRegistry) {
  // Blank lines alone count as empty. A header with another number is reported as another version,
  // while "quiverel-" is just a wrong first line. The header must be on the very first line, so a
  // blank line before it is enough to fail.
  const std::pair<std::string, std::string> casi[] = {
      {"", "it is empty"},
      {" \n\n", "it is empty"},
      {"\xFFgarbage", "it is not UTF-8 text"},
      {"quiverel-unita 2\nunit X\n",
       "it was written by another version of Quiverel Librarian (quiverel-unita 2)"},
      {"quiverel-\n", "its first line is not \u201Cquiverel-unita 1\u201D"},
      {"\nquiverel-unita 1\n", "its first line is not \u201Cquiverel-unita 1\u201D"},
  };
  for (const auto& [testo, perche] : casi) {
    EXPECT_FALSE(analizza_registro(testo).has_value()) << testo;
    EXPECT_EQ(perche_non_registro(testo), perche) << testo;
  }
}

}  // namespace
}  // namespace ql::sessions
