/*
 * Checks how Program names and labels become file and folder names, on plain strings alone.
 * Unsuitable characters are blanked one for one, then the ends are trimmed, and the result is
 * joined to a slot number or a time.
 */
#include "sessions/nomi_esportazione.h"

#include <gtest/gtest.h>

namespace ql::sessions {
namespace {

TEST(NomiEsportazione, CleaningKeepsOneCharacterPerCharacter) {
  struct Case {
    std::string in, clean, safe;
  };
  // The nine characters between a and b become nine blanks, and they stay, because trimming
  // touches only the ends.
  const Case cases[] = {
      {"Pad/Lead?", "Pad Lead ", "Pad Lead"},
      {"a\"*/:<>?\\|b", "a         b", "a         b"},
      {"  x\ty  ", "  x y  ", "x y"},
      {"caf\xC3\xA9!", "caf !", "caf !"},  // one blank for the whole é
      {"\x7F~", " ~", "~"},
      {"???", "   ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pulisci_nome_file(c.in), c.clean) << c.in;
    EXPECT_EQ(nome_file_sicuro(c.in), c.safe) << c.in;
  }
}

TEST(NomiEsportazione, ProgramFileNames) {
  EXPECT_EQ(nome_file_program(7, "Warm Pad"), "007_Warm Pad.quiverel");
  EXPECT_EQ(nome_file_program(12, "Bass/Sub?"), "012_Bass Sub.quiverel");
  // When cleaning leaves nothing of the name, the underscore goes too.
  EXPECT_EQ(nome_file_program(499, "   "), "499.quiverel");
  EXPECT_EQ(nome_file_program(0, "::"), "000.quiverel");
}

TEST(NomiEsportazione, LabelsAndFolderNames) {
  std::string given = "Live set";
  // A given label wins over the count of slots.
  EXPECT_EQ(etichetta_esportazione(&given, 3), "Live set");
  EXPECT_EQ(etichetta_esportazione(nullptr, 2), "2 selected");
  EXPECT_EQ(etichetta_esportazione(nullptr, 0), "all");
  // The first folder of a name carries no number.
  EXPECT_EQ(nome_cartella_esportazione("2026-01-02_03-04-05", "all", 1), "2026-01-02_03-04-05 all");
  EXPECT_EQ(nome_cartella_esportazione("2026-01-02_03-04-05", "all", 3),
            "2026-01-02_03-04-05 all (3)");
}

}  // namespace
}  // namespace ql::sessions
